export { Badge, LevelBadge } from './Badge';
export { Button } from './Button';
export { Card, ListCard } from './Card';
export { PageHeader } from './PageHeader';
export { Spinner } from './Spinner';
export { Switch } from './Switch';
