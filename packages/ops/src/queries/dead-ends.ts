// Slides and layers a learner can reach but cannot leave. Deliberately cautious: anything that may
// lead on (a jump, a quiz action, the menu, the Next button, the end of a timeline) counts as a way
// forward, so a finding means the course itself offers none.
import { NAVIGATION, navigationEffect, type SlideData } from '../triggers/simulate';

type Obj = Record<string, any>;
type Place = Pick<SlideData, 'course' | 'slideIndex' | 'slideIds'>;

export interface DeadEnd {
  findingId: string;
  kind: 'slide' | 'layer';
  slideId: string;
  layerId?: string;
  /** "never": no way forward at all; "sometimes": only ways that hold under a condition. */
  when: 'never' | 'sometimes';
  message: string;
  /** The player settings the finding rests on that the course leaves to the player. */
  defaults: string[];
}

const list = (value: unknown): Obj[] =>
  Array.isArray(value) ? value.filter((v): v is Obj => !!v && typeof v === 'object') : [];

// The player's own values for the settings below when the course states none.
const PLAYER_DEFAULTS = { advance: 'user', next: true, playbar: true, menu: true, navigation: 'free' } as const;

interface Ways {
  /** A way forward that always holds. */
  sure: boolean;
  /** A way forward only under a condition. */
  conditional: boolean;
}

// Actions whose effect the course does not spell out: they may well lead on, so a slide or layer
// holding one is never called a dead end.
const OPAQUE = new Set(['unmapped', 'executeJavaScript']);

/** Walks actions, into both branches of every "if" and into action groups, noting the ways they lead on. */
function waysIn(
  actions: unknown,
  place: Place,
  ways: Ways,
  conditional: boolean,
  layerId?: string,
  groups: Set<string> = new Set(),
): void {
  for (const action of list(actions)) {
    if (action.type === 'if') {
      waysIn(action.then, place, ways, true, layerId, groups);
      waysIn(action.else, place, ways, true, layerId, groups);
      continue;
    }
    if (action.type === 'runActionGroup') {
      const id = action.actionGroupId;
      if (typeof id !== 'string' || groups.has(id)) continue;
      groups.add(id);
      const group = list(place.course.actionGroups).find((g) => g.id === id);
      waysIn(group?.actions, place, ways, conditional, layerId, groups);
      continue;
    }
    const leaves =
      OPAQUE.has(action.type) || (NAVIGATION.has(action.type) && navigationEffect(action, place) !== 'stays');
    const closes =
      layerId !== undefined &&
      action.type === 'hideLayer' &&
      (action.layerId === undefined || action.layerId === layerId);
    if (!leaves && !closes) continue;
    if (conditional && !OPAQUE.has(action.type)) ways.conditional = true;
    else ways.sure = true;
  }
}

const activeTriggers = (owner: Obj): Obj[] => list(owner.triggers).filter((t) => t.enabled !== false);

function objectsOf(owner: Obj): Obj[] {
  const out: Obj[] = [];
  const walk = (objects: unknown) => {
    for (const o of list(objects)) {
      out.push(o);
      walk(o.children);
    }
  };
  walk(owner.objects);
  return out;
}

function shownLayerIds(course: Obj, slide: Obj): Set<string> {
  const shown = new Set<string>();
  const groups = new Set<string>();
  const walk = (actions: unknown) => {
    for (const a of list(actions)) {
      if (a.type === 'showLayer' && typeof a.layerId === 'string') shown.add(a.layerId);
      if (a.type === 'runActionGroup' && typeof a.actionGroupId === 'string' && !groups.has(a.actionGroupId)) {
        groups.add(a.actionGroupId);
        walk(list(course.actionGroups).find((g) => g.id === a.actionGroupId)?.actions);
      }
      walk(a.then);
      walk(a.else);
    }
  };
  for (const owner of [course, slide, ...list(slide.layers)]) {
    for (const t of activeTriggers(owner)) walk(t.actions);
    for (const o of objectsOf(owner)) walk(o.actions);
  }
  for (const layer of list(slide.layers)) if (layer.initiallyVisible === true) shown.add(layer.id);
  return shown;
}

export function findDeadEnds(course: Obj): DeadEnd[] {
  const slides = list(course.slides);
  const slideIds = new Set(slides.map((s) => s.id).filter((id): id is string => typeof id === 'string'));
  const player: Obj = course.player && typeof course.player === 'object' ? course.player : {};
  const controls: Obj = player.controls && typeof player.controls === 'object' ? player.controls : {};
  const menuSet = typeof player.menu?.enabled === 'boolean';
  const menuOn = menuSet ? player.menu.enabled === true : PLAYER_DEFAULTS.menu;
  const navigation = typeof player.navigation === 'string' ? player.navigation : PLAYER_DEFAULTS.navigation;
  // A free menu lets the learner pick any slide, so nothing is a dead end while it shows.
  if (menuOn && navigation === 'free') return [];
  const out: DeadEnd[] = [];

  slides.forEach((slide, slideIndex) => {
    if (typeof slide.id !== 'string') return;
    // The last slide ends the course; quiz and block slides go on through their own controls.
    if (slideIndex === slides.length - 1 || slide.kind !== 'content' || slide.layout !== 'fixed') return;
    const data = { course, slideIndex, slideIds };
    const defaults: string[] = [];
    if (!menuSet) defaults.push('player.menu.enabled');
    if (typeof player.navigation !== 'string') defaults.push('player.navigation');

    const own = slide.playerControls?.next;
    const barSet = typeof controls.playbar === 'boolean';
    const nextSet = typeof own === 'boolean' || typeof controls.next === 'boolean';
    const barOn = barSet ? controls.playbar : PLAYER_DEFAULTS.playbar;
    const nextOn =
      typeof own === 'boolean' ? own : typeof controls.next === 'boolean' ? controls.next : PLAYER_DEFAULTS.next;
    if (barOn && nextOn) return;
    if (!barSet && !barOn) defaults.push('player.controls.playbar');
    if (!nextSet && barOn) defaults.push('player.controls.next');
    const advance = typeof slide.advance === 'string' ? slide.advance : PLAYER_DEFAULTS.advance;
    if (advance === 'auto') return;
    if (typeof slide.advance !== 'string') defaults.push('slide.advance');

    const base: Ways = { sure: false, conditional: false };
    for (const owner of [course, slide]) {
      for (const t of activeTriggers(owner)) waysIn(t.actions, data, base, false);
      for (const o of objectsOf(owner)) waysIn(o.actions, data, base, false);
    }
    const shown = shownLayerIds(course, slide);
    for (const layer of list(slide.layers)) {
      if (!shown.has(layer.id)) continue;
      for (const t of activeTriggers(layer)) waysIn(t.actions, data, base, false);
      for (const o of objectsOf(layer)) waysIn(o.actions, data, base, false);
    }
    if (!base.sure) {
      out.push({
        findingId: `slide:${slide.id}`,
        kind: 'slide',
        slideId: slide.id,
        when: base.conditional ? 'sometimes' : 'never',
        message: base.conditional
          ? 'The Next button is off, and only triggers that check a condition go on from this slide.'
          : 'The Next button is off and nothing on this slide goes on to another slide.',
        defaults,
      });
      return;
    }

    // A layer that blocks the slide beneath it must offer its own way out.
    for (const layer of list(slide.layers)) {
      if (typeof layer.id !== 'string' || !shown.has(layer.id) || layer.kind === 'feedback') continue;
      if (layer.modal !== true && layer.preventBaseClicks !== true) continue;
      if (layer.hideOnTimelineEnd === true) continue;
      const ways: Ways = { sure: false, conditional: false };
      for (const t of activeTriggers(layer)) waysIn(t.actions, data, ways, false, layer.id);
      for (const o of objectsOf(layer)) waysIn(o.actions, data, ways, false, layer.id);
      for (const t of activeTriggers(course)) waysIn(t.actions, data, ways, false, layer.id);
      if (ways.sure) continue;
      out.push({
        findingId: `layer:${slide.id}:${layer.id}`,
        kind: 'layer',
        slideId: slide.id,
        layerId: layer.id,
        when: ways.conditional ? 'sometimes' : 'never',
        message: ways.conditional
          ? 'This layer blocks the slide, and only triggers that check a condition close it or go on.'
          : 'This layer blocks the slide and nothing on it closes it or goes on.',
        defaults,
      });
    }
  });
  return out;
}
