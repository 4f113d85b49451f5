// Small valid courses for the trigger checks: one button per slide, variables and triggers as given.
export const bool = (id: string, defaultValue = false) => ({
  id,
  name: id,
  type: 'boolean',
  kind: 'user',
  defaultValue,
});
export const num = (id: string, defaultValue = 0) => ({ id, name: id, type: 'number', kind: 'user', defaultValue });
export const text = (id: string, defaultValue = '') => ({ id, name: id, type: 'text', kind: 'user', defaultValue });

export const set = (variableId: string, literal: unknown) => ({
  type: 'setVariable',
  variableId,
  operator: 'assign',
  value: { literal },
});
export const add = (variableId: string, literal: unknown) => ({
  type: 'setVariable',
  variableId,
  operator: 'add',
  value: { literal },
});
export const toggle = (variableId: string) => ({ type: 'setVariable', variableId, operator: 'toggle' });
export const when = (variableId: string, operator: string, literal: unknown, then: object[], otherwise?: object[]) => ({
  type: 'if',
  condition: { left: { variableId }, operator, right: { literal } },
  then,
  ...(otherwise ? { else: otherwise } : {}),
});
export const click = (id: string, actions: object[], extra: object = {}) => ({
  id,
  event: { type: 'click', objectId: 'btn' },
  actions,
  ...extra,
});
export const onChange = (id: string, variableId: string, actions: object[]) => ({
  id,
  event: { type: 'variableChanged', variableId },
  actions,
});
export const onEnd = (id: string, actions: object[]) => ({ id, event: { type: 'timelineEnd' }, actions });

export function slide(id: string, triggers: object[] = [], extra: object = {}) {
  return {
    id,
    kind: 'content',
    layout: 'fixed',
    title: id,
    objects: [
      {
        id: 'btn',
        type: 'button',
        name: 'Go',
        bounds: { x: 10, y: 10, width: 100, height: 40 },
        text: { plain: 'Go' },
      },
    ],
    triggers,
    ...extra,
  };
}

export function course(slides: any[], variables: object[] = [], extra: object = {}): any {
  // Ids are unique across a course: slides whose triggers do not click the button get their own.
  for (const s of slides)
    if (!JSON.stringify([s.triggers, s.layers ?? []]).includes('"objectId":"btn"')) s.objects[0].id = `btn-${s.id}`;
  return {
    schemaVersion: '0.1.0',
    id: 'course-t',
    title: 'Triggers',
    source: { format: 'native', artifact: 'sourceProject' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    variables,
    slides,
    ...extra,
  };
}

/** A course of one checked slide followed by a second slide to jump to. */
export const oneSlide = (triggers: object[], variables: object[] = [], extra: object = {}, slideExtra: object = {}) =>
  course([slide('s1', triggers, slideExtra), slide('s2')], variables, extra);
