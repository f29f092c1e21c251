import type { ComponentChildren } from 'preact';
import { Spinner } from './Spinner';

const variants = {
  primary: 'bg-accent text-white enabled:hover:bg-accent-soft glow',
  danger: 'border border-rose-500/40 bg-rose-500/10 text-rose-200 enabled:hover:bg-rose-500/20',
};

export function Button(props: {
  onClick?: () => void;
  variant?: keyof typeof variants;
  disabled?: boolean;
  loading?: boolean;
  children?: ComponentChildren;
  /** Inner spacing of 2rem across instead of 1rem. */
  wide?: boolean;
  class?: string;
}) {
  const off = props.disabled || props.loading;
  return (
    <button
      type="button"
      onClick={off ? undefined : props.onClick}
      disabled={off}
      class={`flex items-center justify-center gap-2 rounded-xl ${props.wide ? 'px-8' : 'px-4'} py-2.5 text-sm font-semibold transition duration-150 ${
        variants[props.variant ?? 'primary']
      } ${off ? 'cursor-not-allowed opacity-50' : ''} ${props.class ?? ''}`}
    >
      {props.loading && <Spinner size={16} />}
      {props.children}
    </button>
  );
}
