import type { Category } from '../../lib/types';

export const categoryLabels: Record<Category, string> = {
  fps: 'FPS',
  latencia: 'Latência',
  privacidade: 'Privacidade',
  servicos: 'Serviços',
  jogos: 'Jogos',
};

// "jogos" is left to the games screen.
export const categoryOrder: Category[] = ['fps', 'latencia', 'privacidade', 'servicos'];
