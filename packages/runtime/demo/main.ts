import { createPlayer, type PlayerEvent } from '../src/index';
import { FIXTURES } from './fixtures';

// The page plays one fixture (?course=shapes|interaction) and keeps the event channel on window for tests.
const name = new URLSearchParams(location.search).get('course') ?? 'shapes';
const document_ = FIXTURES[name] ?? FIXTURES.shapes!;
const seen: PlayerEvent[] = [];
const player = createPlayer({ document: document_, log: (e) => seen.push(e) });
player.mount(document.getElementById('player')!);
Object.assign(window, { dmDemo: { player, events: seen } });
