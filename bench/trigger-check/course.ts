// The generated slide of the trigger-check benchmark.
const v = (i: number) => `x${i % 8}`;
const when = (id: string, literal: number, then: object[]) => ({
  type: 'if',
  condition: { left: { variableId: id }, operator: 'eq', right: { literal } },
  then,
});
const set = (id: string, literal: number) => ({
  type: 'setVariable',
  variableId: id,
  operator: 'assign',
  value: { literal },
});

/** 60 triggers on 12 buttons: a chain, a toggle pair, a watched write and a copy per button; 8 variables, 5 literals each. */
export function generated(): any {
  const triggers: object[] = [];
  const objects: object[] = [];
  for (let e = 0; e < 12; e++) {
    objects.push({
      id: `b${e}`,
      type: 'button',
      name: `Button ${e}`,
      bounds: { x: 10, y: 10 + e * 50, width: 100, height: 40 },
      text: { plain: `B${e}` },
    });
    const event = { type: 'click', objectId: `b${e}` };
    const a = v(e);
    const b = v(e + 3);
    triggers.push(
      { id: `t${e}-0`, event, actions: [when(a, 1, [set(a, 2)])] },
      { id: `t${e}-1`, event, actions: [when(a, 2, [set(a, 3)])] },
      { id: `t${e}-2`, event, actions: [when(b, 4, [set(b, 5)])] },
      { id: `t${e}-3`, event, actions: [when(b, 5, [set(b, 4)]), set(v(e + 5), 1)] },
      { id: `t${e}-4`, event, actions: [when(a, 2, [set(a, 3)])] },
    );
  }
  for (let i = 0; i < 8; i += 4)
    triggers.push({
      id: `w${i}`,
      event: { type: 'variableChanged', variableId: v(i + 5) },
      actions: [set(v(i + 6), 3)],
    });
  return {
    schemaVersion: '0.1.0',
    id: 'bench',
    title: 'Bench',
    source: { format: 'storyline', artifact: 'sourceProject' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    variables: Array.from({ length: 8 }, (_, i) => ({
      id: `x${i}`,
      name: `X${i}`,
      type: 'number',
      kind: 'user',
      defaultValue: 0,
    })),
    slides: [
      { id: 's1', kind: 'content', layout: 'fixed', objects, triggers },
      { id: 's2', kind: 'content', layout: 'fixed', objects: [] },
    ],
  };
}
