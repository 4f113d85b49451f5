// Triggers of a published Captivate package: each item's click (`oca`) and focus (`ofa`) script,
// parsed by its forms into actions; what cannot be carried over stays in place as `unmapped`.
import type { Action, ContentBlock, Slide, SlideObject, Trigger, Variable } from '@dunmarrow/zoz';
import { checkLink } from '../../support/links.js';
import type { CaptivateContext } from './context.js';
import { parseScript, type ParsedAction } from './script-forms.js';
import { slideItems } from './slides.js';
import type { ScriptTables } from './tables.js';
import { strictBoolean, strictNumber } from './text.js';

export interface NavigationEdge {
  from: string;
  to: string;
  kind: 'jump' | 'next' | 'prev';
}

/** Objects placed on a slide, found by source id, that id without ":object", or name. */
export function placedObjects(slide: Slide): Map<string, SlideObject> {
  const found = new Map<string, SlideObject>();
  const register = (key: string | undefined, o: SlideObject) => {
    if (key && !found.has(key)) found.set(key, o);
  };
  const visit = (o: SlideObject) => {
    const src = o.sourceRef?.id;
    register(src, o);
    if (src?.endsWith(':object')) register(src.slice(0, -':object'.length), o);
    register(o.name, o);
    for (const c of o.children ?? []) visit(c);
    for (const s of o.states ?? []) for (const c of s.objects ?? []) visit(c);
  };
  const visitBlocks = (blocks: ContentBlock[] | undefined) => {
    for (const b of blocks ?? []) {
      for (const o of b.objects ?? []) visit(o);
      visitBlocks(b.blocks);
    }
  };
  for (const o of slide.objects ?? []) visit(o);
  for (const l of slide.layers ?? []) for (const o of l.objects ?? []) visit(o);
  visitBlocks(slide.blocks);
  return found;
}

/** Native slide uids to native slide keys: the key, its trailing digits, and its declared `id`. */
export function slideUids(script: string, tables: ScriptTables): Map<string, string> {
  const map = new Map<string, string>();
  for (const key of tables.slideOrder) {
    if (!map.has(key)) map.set(key, key);
    const digits = /(\d+)$/.exec(key)?.[1];
    if (digits && !map.has(digits)) map.set(digits, key);
    const s = tables.slides.get(key)!;
    const id = /\bid ?: ?(\d+)/.exec(script.slice(s.at, s.at + 600 + key.length + 4))?.[1];
    if (id && !map.has(id)) map.set(id, key);
  }
  return map;
}

export interface TriggerInput {
  ctx: CaptivateContext;
  script: string;
  tables: ScriptTables;
  slides: Slide[];
  /** Native slide key to document slide id, for built slides. */
  slideIds: Map<string, string>;
  nativeOrder: string[];
  variables: Map<string, Variable>;
}

export function buildTriggers(input: TriggerInput): NavigationEdge[] {
  const { ctx, tables, slides, slideIds } = input;
  const uids = slideUids(input.script, tables);
  const edges: NavigationEdge[] = [];
  const edgeKeys = new Set<string>();
  const order = input.nativeOrder.filter((k) => slideIds.has(k));
  const addEdge = (from: string, to: string | undefined, kind: NavigationEdge['kind']) => {
    if (!to) return;
    const key = `${from}\u0000${to}\u0000${kind}`;
    if (edgeKeys.has(key)) return;
    edgeKeys.add(key);
    edges.push({ from, to, kind });
  };
  slides.forEach((slide, slideIndex) => {
    const nativeKey = (slide.sourceRef?.id ?? '') as string;
    const placed = placedObjects(slide);
    const triggers: Trigger[] = [];
    const continueActions: Array<Record<string, string>> = [];
    const position = order.indexOf(nativeKey);
    for (const { id: itemId, item } of slideItems(tables, nativeKey)) {
      if (!item) continue;
      for (const event of ['oca', 'ofa'] as const) {
        const raw = item[event];
        if (raw === undefined || !raw.trim()) continue;
        const parsed = parseScript(raw);
        const actions: Action[] = [];
        let ignoredContinue = false;
        const triggerPath = `/slides/${slideIndex}/triggers/${triggers.length}`;
        const object = placed.get(itemId);
        const unmapped = (p: ParsedAction, nativeKind: string, message: string) => {
          ctx.add('unmapped', `${triggerPath}/actions/${actions.length}`, message, 'interactions');
          actions.push({ type: 'unmapped', nativeKind, description: raw });
          void p;
        };
        parsed.forEach((p, index) => {
          const ref = (suffix = '') => ({
            id: `${nativeKey}:${itemId}:${event}:${index}${suffix}`,
            kind: 'action',
            part: ctx.part,
          });
          switch (p.kind) {
            case 'continue':
              ignoredContinue = true;
              continueActions.push({ itemId, rawEvent: event, rawScript: raw });
              break;
            case 'next':
              actions.push({ type: 'nextSlide', sourceRef: ref() });
              if (event === 'oca' && position >= 0) addEdge(slide.id, slideIds.get(order[position + 1] ?? ''), 'next');
              break;
            case 'previous':
              actions.push({ type: 'previousSlide', sourceRef: ref() });
              if (event === 'oca' && position > 0) addEdge(slide.id, slideIds.get(order[position - 1]!), 'prev');
              break;
            case 'exit':
              actions.push({ type: 'exitCourse', sourceRef: ref() });
              break;
            case 'lastVisited':
              if (event === 'oca' && position > 0) addEdge(slide.id, slideIds.get(order[position - 1]!), 'prev');
              unmapped(
                p,
                'jumpToLastVisitedSlide',
                `Captivate action "jumpToLastVisitedSlide" on item "${itemId}" (${event}) has no ZOZ equivalent.`,
              );
              break;
            case 'goToSlide': {
              const target = slideIds.get(uids.get(p.uid) ?? '');
              if (!target) {
                unmapped(
                  p,
                  'goToSlide',
                  `Captivate goToSlide target UID "${p.uid}" on item "${itemId}" (${event}) could not be resolved to a slide in the package.`,
                );
                break;
              }
              actions.push({ type: 'goToSlide', slideId: target, sourceRef: ref() });
              if (event === 'oca' && target !== slide.id) addEdge(slide.id, target, 'jump');
              break;
            }
            case 'assignVariable': {
              const v = input.variables.get(p.name);
              if (!v || v.kind === 'quizProperty') {
                unmapped(
                  p,
                  'assignVariable',
                  `Captivate assignVariable target "${p.name}" on item "${itemId}" (${event}) does not match any declared variable in variables[].`,
                );
                break;
              }
              const value =
                v.type === 'number' ? strictNumber(p.value) : v.type === 'boolean' ? strictBoolean(p.value) : p.value;
              if (value === undefined) {
                unmapped(
                  p,
                  'assignVariable',
                  `Captivate assignVariable value for "${p.name}" is missing or is not a complete valid ${v.type} literal. The original action is retained but is not imported as a variable assignment.`,
                );
                break;
              }
              actions.push({
                type: 'setVariable',
                variableId: v.id,
                operator: 'assign',
                value: { literal: value },
                sourceRef: ref(),
              });
              break;
            }
            case 'show':
            case 'hide': {
              if (!p.names.length) {
                unmapped(
                  p,
                  `cp.${p.kind}`,
                  `Captivate cp.${p.kind}() call on item "${itemId}" (${event}) did not name any target object.`,
                );
                break;
              }
              p.names.forEach((name, n) => {
                const target = placed.get(name);
                if (!target) {
                  unmapped(
                    p,
                    `cp.${p.kind}`,
                    `Captivate cp.${p.kind}("${name}") on item "${itemId}" (${event}) targets "${name}", which is not a positioned SlideObject on slide "${nativeKey}".`,
                  );
                  return;
                }
                actions.push({
                  type: p.kind === 'show' ? 'showObject' : 'hideObject',
                  objectId: target.id,
                  sourceRef: ref(`:${n}`),
                });
              });
              break;
            }
            case 'delay': {
              const seconds = Number(p.value);
              if (!p.value.trim() || !Number.isFinite(seconds) || seconds < 0) {
                unmapped(
                  p,
                  'cp.delayNextActionsBy',
                  `Captivate cp.delayNextActionsBy(${JSON.stringify(p.value)}) on item "${itemId}" (${event}) does not have a valid non-negative duration in seconds.`,
                );
                break;
              }
              actions.push({ type: 'delay', durationSeconds: seconds, sourceRef: ref() });
              break;
            }
            case 'openUrl': {
              const check = checkLink(p.url);
              if (!check.ok) {
                unmapped(
                  p,
                  'cp.openURL',
                  `Captivate cp.openURL() on item "${itemId}" (${event}) was not imported. ${check.message}`,
                );
                break;
              }
              const w = (p.window ?? '').toLowerCase();
              const target =
                w === '_blank' || w === 'new'
                  ? 'newWindow'
                  : w === '_self' || w === 'current' || w === 'same'
                    ? 'sameWindow'
                    : undefined;
              actions.push({ type: 'openUrl', url: check.url, ...(target ? { target } : {}), sourceRef: ref() });
              break;
            }
            case 'unknown':
              unmapped(
                p,
                p.name,
                `Captivate action "${p.name}" on item "${itemId}" (${event}) is not mapped to a ZOZ action.`,
              );
              break;
          }
        });
        if (!actions.length) continue;
        const claimed = ctx.claim(`${nativeKey}:${itemId}:${event}`, event === 'oca' ? 'clickTrigger' : 'focusTrigger');
        const onObject = event === 'oca' && object !== undefined;
        const trigger: Trigger = {
          id: claimed.id,
          event: onObject
            ? { type: 'click', objectId: object.id, nativeEvent: 'oca' }
            : { type: 'timelineStart', nativeEvent: event },
          actions,
          sourceRef: claimed.sourceRef,
          vendorExtensions: {
            captivate: {
              itemId,
              ...(item.name ? { itemName: item.name } : {}),
              rawEvent: event,
              eventChoice: onObject ? 'click' : 'timelineStart',
              rawScript: raw,
              ...(ignoredContinue ? { ignoredContinue: true } : {}),
            },
          },
        };
        if (!onObject) {
          // A click or failure script run when the slide starts would act before the learner does
          // anything (a "next" would skip the slide), so it is kept switched off.
          trigger.enabled = false;
          ctx.add(
            'unverified',
            triggerPath,
            event === 'oca'
              ? `The click actions of Captivate item "${itemId}" have no placed object to click on slide "${nativeKey}"; they are kept switched off as a slide-start trigger.`
              : `The focus-loss or failure actions (ofa) of Captivate item "${itemId}" have no matching event; they are kept switched off as a slide-start trigger.`,
            'interactions',
          );
        }
        triggers.push(trigger);
      }
    }
    if (triggers.length) slide.triggers = [...(slide.triggers ?? []), ...triggers];
    if (continueActions.length) {
      const vendor = (slide.vendorExtensions ??= {}) as Record<string, any>;
      vendor.captivate = { ...(vendor.captivate ?? {}), continueActions };
    }
  });
  return edges;
}
