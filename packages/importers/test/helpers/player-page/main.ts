// Plays one course from the folder named by ?course= and keeps the player's events on window.
import { createPlayer, type PlayerEvent } from '@dunmarrow/runtime';

const folder = new URL(location.href).searchParams.get('course') ?? '.';
const seen: PlayerEvent[] = [];
const doc = await (await fetch(`./${folder}/course.json`)).json();
const player = createPlayer({
  document: doc,
  assets: (asset: { uri?: string; availability?: string }) =>
    asset.availability === 'present' && asset.uri
      ? `./${folder}/assets/${asset.uri.split('/').map(encodeURIComponent).join('/')}`
      : null,
  log: (e) => seen.push(e),
});
player.mount(document.getElementById('player')!);
Object.assign(window, { dmImported: { player, events: seen } });
