import { Check, Copy } from 'lucide-preact';
import { useState } from 'preact/hooks';

export const COPIED_MS = 1500;

export function CopyField({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);

  const copy = () => {
    // Best effort: the clipboard may be unavailable or refused.
    try {
      navigator.clipboard.writeText(text).catch(() => {});
    } catch {
      /* no clipboard */
    }
    setCopied(true);
    // Each click has its own timer; an earlier one may end a later mark.
    setTimeout(() => setCopied(false), COPIED_MS);
  };

  return (
    <button
      type="button"
      onClick={copy}
      class="flex w-full items-center gap-3 rounded-lg border border-line bg-bg px-3 py-2 text-left font-mono text-xs transition duration-150 hover:border-accent/60"
    >
      <span class="min-w-0 flex-1 truncate">{text}</span>
      {copied ? (
        <Check size={16} class="shrink-0 text-emerald-400" />
      ) : (
        <Copy size={16} class="shrink-0 text-muted" />
      )}
    </button>
  );
}
