import '@fontsource/atkinson-hyperlegible/400.css';
import { BUILT_IN_PROFILES, createPlayer, profileWithOverrides, selectProfile, type PlayerEvent } from '../src/index';
import { FIXTURES } from './fixtures';
import { restoreState, serializeState } from '../src/resume';

// Saves and restores the resume record, as a learning system keeps its suspend data between launches.
const resume = { save: () => serializeState(player), restore: (data: string) => restoreState(player, data) };

// The page plays one fixture (?course=shapes|interaction) and keeps the event channel on window for tests.
const name = new URLSearchParams(location.search).get('course') ?? 'shapes';
const fixture = FIXTURES[name] ?? FIXTURES.shapes!;
// The rendering fixtures are measured at the stage's own size: they play with the bar off and the menu disabled,
// and the page hides the header around the stage (?chrome=full shows the whole player for any fixture).
const chrome = new URLSearchParams(location.search).get('chrome') ?? (name === 'player' ? 'full' : 'off');
const fixturePlayer = (fixture as { player?: Record<string, any> }).player ?? {};
const document_ =
  chrome === 'full'
    ? fixture
    : ({
        ...fixture,
        player: {
          ...fixturePlayer,
          controls: { ...(fixturePlayer.controls ?? {}), playbar: false },
          menu: { ...(fixturePlayer.menu ?? {}), enabled: false },
        },
      } as typeof fixture);
if (chrome !== 'full') document.documentElement.setAttribute('data-demo-stage-only', '');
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
// ?seed=n seeds the draws, ?random=zero hands a source that always returns 0, ?profile= picks a built-in profile.
const query = new URLSearchParams(location.search);
const seedText = query.get('seed');
const named = query.get('profile');
const player = createPlayer({
  document: document_,
  log: (e) => seen.push(e),
  ...(profile ? { profile } : named && BUILT_IN_PROFILES[named] ? { profile: BUILT_IN_PROFILES[named] } : {}),
  ...(seedText !== null ? { seed: Number(seedText) } : {}),
  ...(query.get('random') === 'zero' ? { random: () => 0 } : {}),
  // The full-player and widget fixtures resolve their media next to the page, as a package does.
  ...(['player', 'widgets', 'lesson'].includes(name) ? { assets: (asset: { uri?: string }) => asset.uri ?? null } : {}),
});
player.mount(document.getElementById('player')!);
// Tests mount a second player in the same page through createPlayer.
Object.assign(window, { dmDemo: { player, events: seen, resume, createPlayer, document: document_ } });
