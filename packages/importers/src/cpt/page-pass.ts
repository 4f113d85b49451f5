// After a slide is assembled: point object actions at the objects its records became, and add audio objects.
import type { Action, ContentBlock, Slide, SlideObject, Trigger } from '@dunmarrow/zoz';
import { type ObjectRecord } from '@dunmarrow/cpt-engine';
import type { CptImporter } from './context.js';
import { actionFacts } from './triggers.js';

interface Placed {
  object: SlideObject;
  records: Set<number>;
}

function recordIdOf(object: { sourceRef?: { id?: string } }): number | undefined {
  const m = /^(\d+)(?::|$)/.exec(object.sourceRef?.id ?? '');
  return m ? Number(m[1]) : undefined;
}

function collect(blocks: ContentBlock[] | undefined, chain: number[], out: Placed[], depth = 0): void {
  if (!blocks || depth > 64) return;
  for (const block of blocks) {
    const here = recordIdOf(block);
    const nextChain = block.type === 'container' && here !== undefined ? [...chain, here] : chain;
    for (const object of block.objects ?? []) {
      const own = recordIdOf(object);
      out.push({ object, records: new Set([...(own !== undefined ? [own] : []), ...nextChain]) });
    }
    collect(block.blocks, nextChain, out, depth + 1);
    const widget = block.widget as { tabs?: Array<{ content?: { blocks?: ContentBlock[] } }> } | undefined;
    for (const tab of widget?.tabs ?? []) collect(tab.content?.blocks, nextChain, out, depth + 1);
  }
}

export function placedObjects(slide: Slide): Placed[] {
  const out: Placed[] = [];
  for (const object of slide.objects ?? []) {
    const own = recordIdOf(object);
    out.push({ object, records: new Set(own !== undefined ? [own] : []) });
  }
  collect(slide.blocks, [], out);
  return out;
}

const TYPE_OF: Record<string, Action['type']> = {
  show: 'showObject',
  hide: 'hideObject',
  enable: 'enableObject',
  disable: 'disableObject',
};

export function applyPagePass(ctx: CptImporter, slide: Slide, slideRecord: ObjectRecord): void {
  const placed = placedObjects(slide);
  const ownerLabel = (name: string) => `"${name}" on Slide "${slide.title ?? ''}"`;
  const rewrite = (actions: Action[]): Action[] => {
    const out: Action[] = [];
    for (const action of actions) {
      if (action.type === 'if') {
        out.push({ ...action, then: rewrite(action.then), ...(action.else ? { else: rewrite(action.else) } : {}) });
        continue;
      }
      const facts = actionFacts.get(action);
      if (!facts || facts.kind === 'playAudio' || facts.kind === 'stopAudio') {
        out.push(action);
        continue;
      }
      const target = facts.targets[0]!;
      const matches = placed.filter((p) => p.records.has(target));
      if (!matches.length) {
        const kind = facts.kind === 'setState' || facts.kind === 'cycleState' ? 'state' : facts.kind;
        const names = ctx.name(ctx.get(target)) ?? `obj_${target}`;
        if (kind === 'state')
          ctx.issue(
            'manual',
            'captivate.state-cycle-omitted',
            'The action could not retain its complete state sequence on this slide.',
            { details: { reason: 'missing-target' }, record: ctx.get(target) ?? slideRecord },
          );
        else
          ctx.issue(
            'info',
            `trigger.${kind}-empty`,
            `${ownerLabel(facts.owner)} targets "${names}" with ${kind}, which has no visible content after conversion; the action was dropped.`,
            { record: ctx.get(target) ?? slideRecord },
          );
        continue;
      }
      for (const match of matches) {
        const objectId = match.object.id;
        if (facts.kind === 'setState') {
          const state = facts.stateName!;
          const states = (match.object.states ??= []);
          if (!states.some((s) => s.name === state)) {
            if (state === 'Normal') states.unshift({ name: 'Normal', builtIn: 'normal', isDefault: true });
            else {
              states.push({ name: state });
              ctx.issue(
                'warn',
                'captivate.object-state-omitted',
                `"${facts.owner}" changes "${match.object.name ?? objectId}" to its "${state}" state, whose appearance could not be imported. The state change is kept, but the object looks the same in that state until you set its appearance.`,
                { record: ctx.get(target) ?? slideRecord, details: { reason: 'state-appearance-missing' } },
              );
            }
          }
          out.push({ ...action, objectId } as Action);
        } else if (facts.kind === 'cycleState') {
          const states = match.object.states ?? [];
          if (!states.length) {
            ctx.issue(
              'manual',
              'captivate.state-cycle-omitted',
              'The action could not retain its complete state sequence on this slide.',
              { record: ctx.get(target) ?? slideRecord, details: { reason: 'incomplete-state-sequence' } },
            );
            continue;
          }
          if (!states.some((s) => s.builtIn === 'normal' || s.name === 'Normal'))
            states.unshift({ name: 'Normal', builtIn: 'normal', isDefault: true });
          out.push({ ...action, objectId } as Action);
        } else out.push({ ...action, type: TYPE_OF[facts.kind]!, objectId } as Action);
      }
    }
    return out;
  };
  const fix = (triggers: Trigger[] | undefined) =>
    (triggers ?? []).map((t) => ({ ...t, actions: rewrite(t.actions) })).filter((t) => t.actions.length);
  if (slide.triggers) {
    slide.triggers = fix(slide.triggers);
    if (!slide.triggers.length) delete slide.triggers;
  }
}

/** Audio objects for play and stop actions that name an asset rather than a placed object. */
export function ensureSlideAudioObjects(ctx: CptImporter, slide: Slide, slideRecord: ObjectRecord): void {
  const audioObjects = new Map<string, string>();
  let lastPlayed: string | undefined;
  const add = (assetId: string): string => {
    const known = audioObjects.get(assetId);
    if (known) return known;
    const ref = ctx.ref(slideRecord, `:audio:${assetId}`);
    const object = {
      id: ctx.idOf(slideRecord, `:audio:${assetId}`),
      name:
        ctx.assets
          .find((a) => a.id === assetId)
          ?.uri.split('/')
          .pop() ?? assetId,
      type: 'audio',
      media: { assetId },
      sourceRef: ref,
    } as SlideObject;
    if (slide.layout === 'fixed')
      (slide.objects ??= []).push({ ...object, bounds: { x: 0, y: 0, width: 1, height: 1 } });
    else
      (slide.blocks ??= []).push({
        id: ctx.idOf(slideRecord, `:audio-block:${assetId}`),
        type: 'media',
        assetId,
        objects: [object],
        sourceRef: ctx.ref(slideRecord, `:audio-block:${assetId}`),
      } as ContentBlock);
    audioObjects.set(assetId, object.id);
    return object.id;
  };
  const visit = (actions: Action[], trigger: Trigger): Action[] =>
    actions.flatMap((action): Action[] => {
      if (action.type === 'if')
        return [
          {
            ...action,
            then: visit(action.then, trigger),
            ...(action.else ? { else: visit(action.else, trigger) } : {}),
          },
        ];
      const facts = actionFacts.get(action);
      if (facts?.kind === 'playAudio' && facts.assetId) {
        const objectId = add(facts.assetId);
        lastPlayed = objectId;
        if (trigger.event.type === 'timelineStart' && !trigger.event.objectId) {
          const audio = (slide.audio ??= []);
          const id = ctx.idOf(slideRecord, `:slide-audio:${facts.assetId}`);
          if (!audio.some((a) => a.id === id))
            audio.push({
              id,
              assetId: facts.assetId,
              sourceRef: ctx.ref(slideRecord, `:slide-audio:${facts.assetId}`),
            });
        }
        return [{ ...action, objectId } as Action];
      }
      if (facts?.kind === 'stopAudio') {
        const objectId = facts.assetId ? add(facts.assetId) : lastPlayed;
        if (!objectId) {
          ctx.issue(
            'manual',
            'trigger.unknown-action',
            `"${facts.owner}" stops triggered audio without a bound slide audio object.`,
            { record: slideRecord },
          );
          return [];
        }
        return [{ ...action, objectId } as Action];
      }
      return [action];
    });
  if (!slide.triggers) return;
  slide.triggers = slide.triggers.map((t) => ({ ...t, actions: visit(t.actions, t) })).filter((t) => t.actions.length);
  if (!slide.triggers.length) delete slide.triggers;
}
