export interface GameGuide {
  tweakId: string;
  title: string;
  /** Start colour of the header gradient, drawn at 30 %. */
  color: string;
  launchOptions?: string;
  launchHint?: string;
  tips: string[];
}

export const gameGuides: GameGuide[] = [
  {
    tweakId: 'cs2_priority',
    title: 'Counter-Strike 2',
    color: 'from-amber-500/30',
    launchOptions: '-novid -fullscreen -nojoy +fps_max 0',
    launchHint: 'Steam → Biblioteca → CS2 → Propriedades → Opções de inicialização',
    tips: [
      "Use 'Modo de exibição: Tela cheia' no jogo (não janela sem bordas).",
      'NVIDIA Reflex: Ativado + Boost.',
      "Desative 'Aumentar contraste do jogador' só se seu PC for fraco; ele ajuda a enxergar.",
    ],
  },
  {
    tweakId: 'valorant_priority',
    title: 'Valorant',
    color: 'from-rose-500/30',
    tips: [
      'Modo de exibição: Tela cheia.',
      'NVIDIA Reflex: Ativado + Boost.',
      'Desative Vinheta, Distorção e Bloom para mais FPS e visibilidade.',
      'O Velkora nunca altera arquivos do jogo nem o Vanguard.',
    ],
  },
  {
    tweakId: 'fortnite_priority',
    title: 'Fortnite',
    color: 'from-sky-500/30',
    tips: [
      'Modo de renderização: Desempenho (maior FPS em PCs medianos).',
      'Desative Lumen / Ray Tracing se usar DirectX 12.',
      'NVIDIA Reflex: Ativado + Boost.',
    ],
  },
];
