// The saved authoring XML of Classic shared advanced actions, read strictly so it can be compared
// with the compiled definition; XML with a DTD, or that does not parse, is not compared.
import { isObjectRef } from '@dunmarrow/cpt-engine';
import { descendantElements, localNameOf, parseXmlStrict } from '../xml/parse.js';
import type { ClassicImporter, SavedAction } from './context.js';

const SHARED = 645;
const XML_LIMIT = 16 * 1024 * 1024;

export const CODE_NAMES: Record<number, string> = {
  0: 'Continue',
  1: 'Go to Previous Slide',
  2: 'Go to Next Slide',
  9: 'Show',
  10: 'Hide',
  13: 'Assign',
  22: 'Apply Effect',
  23: 'No Action',
  24: 'Delay Next Actions By',
  25: 'Play Audio',
};

export async function readSavedActions(ctx: ClassicImporter): Promise<Map<number, SavedAction>> {
  const out = new Map<number, SavedAction>();
  for (const shared of ctx.db.objects) {
    if (shared.type !== SHARED) continue;
    const dataRef = shared.value(2119, 2);
    const data = isObjectRef(dataRef) ? ctx.get(dataRef) : undefined;
    const name = data ? ctx.text(data, 1900) : undefined;
    if (!name) continue;
    try {
      const doc = parseXmlStrict(await ctx.reader.readText(`uncompressed_data/${name}`, XML_LIMIT));
      const named = (n: string) => descendantElements(doc, (el) => localNameOf(el).toUpperCase() === n);
      const names = named('REGULARACTION').map((el) => {
        const code = descendantElements(el, (c) => localNameOf(c).toUpperCase() === 'ACTION_CODE')[0];
        return (code?.textContent ?? '').trim();
      });
      const decisions = named('DECISION_TYPE').map((el) => (el.textContent ?? '').trim().toLowerCase());
      out.set(shared.id, {
        names,
        conditional: named('CONDITION').length > 0 || decisions.some((d) => d !== '' && d !== 'always'),
        whileDecision: decisions.includes('while'),
      });
    } catch {
      out.set(shared.id, { conditional: false, whileDecision: false });
    }
  }
  return out;
}
