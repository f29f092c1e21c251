const C = 2 * Math.PI * 70;

export function ScoreRing({ value }: { value: number }) {
  return (
    <div class="relative size-44">
      <svg viewBox="0 0 160 160" class="size-full -rotate-90">
        <circle cx="80" cy="80" r="70" fill="none" stroke="var(--color-line)" stroke-width="12" />
        <circle
          cx="80"
          cy="80"
          r="70"
          fill="none"
          stroke="var(--color-accent)"
          stroke-width="12"
          stroke-linecap="round"
          stroke-dasharray={C}
          stroke-dashoffset={C - (C * value) / 100}
          style={{ transition: 'stroke-dashoffset 0.8s ease', filter: 'drop-shadow(0 0 8px rgb(168 85 247 / .6))' }}
        />
      </svg>
      <div class="absolute inset-0 flex flex-col items-center justify-center">
        <span class="text-4xl font-black">{value}%</span>
        <span class="text-xs text-muted">otimizado</span>
      </div>
    </div>
  );
}
