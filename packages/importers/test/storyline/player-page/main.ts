// Plays the course in "course.json" beside the page and keeps the player's events on window.
import { createPlayer, type PlayerEvent } from '@dunmarrow/runtime';

const seen: PlayerEvent[] = [];
const doc = await (await fetch('./course.json')).json();
const player = createPlayer({ document: doc, log: (e) => seen.push(e) });
player.mount(document.getElementById('player')!);
Object.assign(window, { dmImported: { player, events: seen } });
