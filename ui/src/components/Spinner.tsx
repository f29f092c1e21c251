import { LoaderCircle } from 'lucide-preact';

export function Spinner({ size = 16, class: cls = '' }: { size?: number; class?: string }) {
  return <LoaderCircle size={size} class={`animate-spin ${cls}`} aria-hidden="true" />;
}
