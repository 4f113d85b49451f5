// How trigger findings name triggers, values, counts and events, and the step-by-step trace.
import { actionLines, conditionText, eventSentence, layerLabel, variableLabel } from '../queries/wording';
import type { Obj, TriggerEntry } from './lists';
import { SOMETHING_ELSE, UNKNOWN, type Run, type SimValue, type Step } from './simulate';

const NUMBER_WORDS = ['no', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten'];

export const numberWord = (n: number): string => (n >= 0 && n <= 10 ? NUMBER_WORDS[n]! : String(n));

export const capitalise = (text: string): string => (text === '' ? text : text[0]!.toUpperCase() + text.slice(1));

export function joinNames(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? '';
  return names.slice(0, -1).join(', ') + ' and ' + names[names.length - 1];
}

export function valueText(value: SimValue): string {
  if (value === UNKNOWN) return 'unknown';
  if (value === undefined) return 'empty';
  if (value === SOMETHING_ELSE) return 'something else';
  if (value === true) return 'True';
  if (value === false) return 'False';
  if (typeof value === 'number') return String(value);
  return JSON.stringify(value);
}

/** A value as findings report it: unknown and empty as null, the marker as its words. */
export function valueJson(value: SimValue): boolean | number | string | null {
  if (value === UNKNOWN || value === undefined) return null;
  if (value === SOMETHING_ELSE) return 'something else';
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  return value as boolean | string;
}

const EVENT_WORDS: Record<string, string> = {
  click: 'click',
  doubleClick: 'double-click',
  keyPress: 'key press',
  playerNext: 'click on Next',
  playerPrevious: 'click on Previous',
  playerSubmit: 'click on Submit',
};

export const eventWord = (type: string): string | undefined =>
  Object.prototype.hasOwnProperty.call(EVENT_WORDS, type) ? EVENT_WORDS[type] : undefined;

export function eventPhrase(type: string): string {
  const word = eventWord(type);
  return word ? 'on every ' + word : 'every time it happens';
}

export function oneEventPhrase(type: string): string {
  const word = eventWord(type);
  return word ? 'One ' + word : 'One event';
}

export function actionText(action: unknown, course: Obj, slide: Obj): string {
  return actionLines(action, course, slide, 0)[0]?.text ?? '';
}

/** Names the triggers of one list and the triggers outside it that findings mention. */
export class TriggerNamer {
  private inList = new Map<string, { position: number; name?: string }>();
  private outside: { sentences: Map<string, string>; groups: Map<string, string[]> } | undefined;

  constructor(
    readonly course: Obj,
    readonly slide: Obj,
    entries: readonly (TriggerEntry & { position?: number })[],
    private readonly allTriggers: readonly Obj[],
  ) {
    entries.forEach((e, i) => {
      const id = String(e.trigger.id);
      if (this.inList.has(id)) return;
      const record: { position: number; name?: string } = { position: e.position ?? i + 1 };
      if (typeof e.trigger.name === 'string' && e.trigger.name.trim() !== '') record.name = e.trigger.name;
      this.inList.set(id, record);
    });
  }

  // A namer is made for every trigger list, most of which report nothing: the sentences of the
  // triggers outside the list (each a search for the objects it names) wait for the first name.
  private get sentences(): Map<string, string> {
    return this.outsideTriggers().sentences;
  }

  private get groups(): Map<string, string[]> {
    return this.outsideTriggers().groups;
  }

  private outsideTriggers() {
    if (this.outside) return this.outside;
    const sentences = new Map<string, string>();
    const groups = new Map<string, string[]>();
    for (const t of this.allTriggers) {
      const id = String(t.id);
      if (this.inList.has(id) || sentences.has(id)) continue;
      const sentence = eventSentence(t.event, this.course, this.slide);
      sentences.set(id, sentence);
      const group = groups.get(sentence);
      if (group) group.push(id);
      else groups.set(sentence, [id]);
    }
    this.outside = { sentences, groups };
    return this.outside;
  }

  isInList(id: string): boolean {
    return this.inList.has(id);
  }

  position(id: string): number | undefined {
    return this.inList.get(id)?.position;
  }

  name(id: string): string {
    const own = this.inList.get(id);
    if (own) return `trigger ${own.position}` + (own.name !== undefined ? ` (${JSON.stringify(own.name)})` : '');
    const sentence = this.sentences.get(id) ?? 'When an unknown event happens';
    const group = this.groups.get(sentence) ?? [id];
    const base = `the trigger ${JSON.stringify(sentence)}`;
    return group.length > 1 ? `${base} (${group.indexOf(id) + 1} of ${group.length})` : base;
  }

  /** Several triggers named together; a whole set of outside triggers sharing a sentence is named once. */
  names(ids: readonly string[]): string {
    const parts: string[] = [];
    const done = new Set<string>();
    for (const id of ids) {
      if (done.has(id)) continue;
      const sentence = this.sentences.get(id);
      const group = sentence !== undefined ? this.groups.get(sentence) : undefined;
      if (group && group.length > 1 && group.every((g) => ids.includes(g))) {
        group.forEach((g) => done.add(g));
        parts.push(`the ${numberWord(group.length)} triggers ${JSON.stringify(sentence)}`);
        continue;
      }
      done.add(id);
      parts.push(this.name(id));
    }
    return joinNames(parts);
  }
}

export interface TraceLine {
  triggerId?: string;
  text: string;
}

function pairs(course: Obj, variables: readonly string[], values: (id: string) => SimValue): string {
  return variables.map((id) => `${variableLabel(course, id)} is ${valueText(values(id))}`).join(', ');
}

/** The lines of one run, for a finding's variables. */
export function traceOf(run: Run, variables: readonly string[], namer: TriggerNamer): TraceLine[] {
  const { course, slide } = namer;
  const lines: TraceLine[] = [];
  const at = (map: Map<string, SimValue>) => (id: string) => map.get(id);
  if (variables.length > 0) lines.push({ text: 'Start: ' + pairs(course, variables, at(run.start)) });
  const T = (step: Step) => capitalise(namer.name(String(step.triggerId)));
  run.steps.forEach((step, i) => {
    const id = step.triggerId;
    const push = (text: string) => lines.push(id !== undefined ? { triggerId: id, text } : { text });
    switch (step.kind) {
      case 'trigger':
        if (step.status === 'skippedLeft') push(T(step) + ' does not run: the slide has already changed');
        else if (step.depth > 0) push('Then ' + namer.name(String(id)) + ' runs');
        return;
      case 'condition': {
        const answer = step.result === true ? 'yes' : step.result === false ? 'no' : 'cannot tell';
        const reads = [...step.reads.keys()];
        const detail = reads.length > 0 ? ` (${pairs(course, reads, (r) => step.reads.get(r))})` : '';
        push(`${T(step)} checks ${conditionText(step.condition, course, slide)}: ${answer}${detail}`);
        return;
      }
      case 'write': {
        const v = variableLabel(course, step.variableId);
        if (step.after === UNKNOWN) push(`${T(step)} may change ${v}`);
        else push(`${T(step)} sets ${v} to ${valueText(step.after)}` + (step.changed === false ? ' (no change)' : ''));
        return;
      }
      case 'writeSkipped':
        push(`${T(step)} cannot change ${variableLabel(course, step.variableId)}`);
        return;
      case 'navigate': {
        const tail =
          step.effect === 'leaves'
            ? ', which leaves this slide'
            : step.effect === 'mayLeave'
              ? ', which may leave this slide'
              : '';
        push(`${T(step)}: ${actionText(step.action, course, slide)}${tail}`);
        return;
      }
      case 'hideOwner':
        push(`${T(step)} closes layer ${layerLabel(slide, step.owner)}`);
        return;
      case 'opaque':
        push(
          `${T(step)} ${step.action.type === 'executeJavaScript' ? 'runs a script' : 'runs an action Pelmar cannot read'}; the checker cannot tell what it changes`,
        );
        return;
      case 'state':
        push(`${T(step)}: ${actionText(step.action, course, slide)}`);
        return;
      case 'deferred':
        push(`${T(step)} waits; the rest of it runs later`);
        return;
      case 'event': {
        if (step.status === 'capped') lines.push({ text: 'Stopped: variable changes nested more than 10 deep' });
        else if (step.status === 'dispatched') {
          const next = run.steps[i + 1];
          if (next && next.kind === 'trigger' && next.depth === step.depth)
            lines.push({
              text: `${variableLabel(course, step.variableId)} changed, so its variable-change triggers run now`,
            });
        }
        return;
      }
    }
  });
  if (variables.length > 0) lines.push({ text: 'End: ' + pairs(course, variables, at(run.end)) });
  return lines;
}
