import { CircleCheck, TriangleAlert } from 'lucide-preact';

export interface ToastState {
  msg: string;
  kind: string;
  key: number;
}

export function Toast({ toast }: { toast: ToastState }) {
  const ok = toast.kind === 'ok';
  const Icon = ok ? CircleCheck : TriangleAlert;
  return (
    <div
      role="status"
      class={`fixed right-6 bottom-6 flex max-w-md items-center gap-3 rounded-xl border px-4 py-3 text-sm shadow-2xl ${
        ok ? 'border-emerald-500/40 bg-[#0f1f19] text-emerald-100' : 'border-amber-500/40 bg-[#221b0d] text-amber-100'
      }`}
    >
      <Icon size={16} class="shrink-0" />
      <span>{toast.msg}</span>
    </div>
  );
}
