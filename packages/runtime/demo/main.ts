import '@fontsource/atkinson-hyperlegible/400.css';
import { createPlayer, profileWithOverrides, selectProfile, type PlayerEvent } from '../src/index';
import { FIXTURES } from './fixtures';

// The page plays one fixture (?course=shapes|interaction) and keeps the event channel on window for tests.
const name = new URLSearchParams(location.search).get('course') ?? 'shapes';
const document_ = FIXTURES[name] ?? FIXTURES.shapes!;
const seen: PlayerEvent[] = [];
// ?captions=on starts with captions shown, as a learner's bar would; the page has no bar of its own.
const captions = new URLSearchParams(location.search).get('captions') === 'on';
const chosen = selectProfile(document_ as never);
const profile = captions
  ? profileWithOverrides(chosen, {
      id: `${chosen.id}-captions`,
      engine: chosen.engine,
      version: chosen.version,
      entries: {
        'media.captionsInitiallyVisible': { ...chosen.entries['media.captionsInitiallyVisible']!, value: true },
      },
    })
  : undefined;
const player = createPlayer({ document: document_, log: (e) => seen.push(e), ...(profile ? { profile } : {}) });
player.mount(document.getElementById('player')!);
Object.assign(window, { dmDemo: { player, events: seen } });
