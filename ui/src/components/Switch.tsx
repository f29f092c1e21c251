import { Spinner } from './Spinner';

export function Switch(props: {
  checked: boolean;
  onChange: (next: boolean) => void;
  disabled?: boolean;
  busy?: boolean;
}) {
  const { checked, busy = false } = props;
  const off = props.disabled || busy;
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      disabled={off}
      onClick={() => {
        if (!off) props.onChange(!checked);
      }}
      class={`relative h-6 w-11 shrink-0 rounded-full transition-colors duration-150 ${
        checked ? 'bg-accent' : 'bg-line'
      } ${off ? 'cursor-not-allowed opacity-40' : 'cursor-pointer'}`}
    >
      <span
        class={`absolute top-0.5 left-0.5 flex size-5 items-center justify-center rounded-full bg-white transition-transform duration-150 ${
          checked ? 'translate-x-5' : ''
        }`}
      >
        {busy && <Spinner size={12} class="text-accent" />}
      </span>
    </button>
  );
}
