import { Gamepad2, Gauge, Power, Trash2, Zap } from 'lucide-preact';

export type ScreenId = 'home' | 'cleanup' | 'tweaks' | 'startup' | 'games';

export const navItems = [
  { id: 'home', label: 'Início', icon: Gauge },
  { id: 'cleanup', label: 'Limpeza', icon: Trash2 },
  { id: 'tweaks', label: 'Desempenho', icon: Zap },
  { id: 'startup', label: 'Inicialização', icon: Power },
  { id: 'games', label: 'Jogos', icon: Gamepad2 },
] as const satisfies readonly { id: ScreenId; label: string; icon: unknown }[];
