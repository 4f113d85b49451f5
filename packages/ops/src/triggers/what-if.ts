// The what-if run: one event on one slide from given starting values, with its trace.
import { courseDispatchMode, list, matchingEntries, type DispatchMode, type EventInput, type Obj } from './lists';
import { runTriggerList, slideData, UNKNOWN, type SimValue } from './simulate';
import { traceOf, TriggerNamer, valueJson, type TraceLine } from './words';

export interface WhatIfRequest {
  slideId: string;
  input: EventInput;
  start?: Record<string, unknown>;
  activeOwners?: Array<string | null>;
  dispatch?: DispatchMode;
}

export interface WhatIfResult {
  end: Record<string, boolean | number | string | null>;
  fired: string[];
  uncertain: boolean;
  trace: TraceLine[];
}

export function simulateTriggers(course: Obj, request: WhatIfRequest): WhatIfResult {
  const slide = list(course.slides).find((s) => s.id === request.slideId);
  if (!slide) throw new Error(`No slide ${request.slideId}`);
  const data = slideData(course, slide);
  const given = request.start ?? {};
  const start = new Map<string, SimValue>();
  const users: string[] = [];
  for (const [id, v] of data.variables) {
    if (v.kind === 'user') users.push(id);
    if (Object.prototype.hasOwnProperty.call(given, id)) start.set(id, given[id] as SimValue);
    else if (v.kind === 'user') start.set(id, v.defaultValue as SimValue);
    else if (v.kind === 'random') start.set(id, undefined);
    else start.set(id, UNKNOWN);
  }
  const active = [null, ...(request.activeOwners ?? []).filter((o) => o !== null)];
  const activeSet = new Set(active);
  const entries = matchingEntries(data.owners, request.input).filter((e) => activeSet.has(e.owner));
  const mode = request.dispatch ?? courseDispatchMode(course);
  const run = runTriggerList(course, slide, entries, start, active, mode, data);
  const end: WhatIfResult['end'] = {};
  for (const id of users) end[id] = valueJson(run.end.has(id) ? run.end.get(id) : start.get(id));
  const changed = users.filter((id) => !Object.is(run.end.get(id), start.get(id)));
  const namer = new TriggerNamer(
    course,
    slide,
    entries,
    data.owners.flatMap((o) => o.triggers),
  );
  return { end, fired: run.fired, uncertain: run.uncertain.size > 0, trace: traceOf(run, changed, namer) };
}
