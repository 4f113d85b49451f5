import type { DocumentValidator, ValidationIssue } from '../src/problems';
import { pointerOf } from '../src/json';

/** A small course: two fixed slides, a layer, a group and a widget with a tab panel. */
export function smallCourse(): any {
  return {
    schemaVersion: '0.1.0',
    id: 'course-1',
    title: 'Small course',
    source: { format: 'native', artifact: 'sourceProject' },
    canvas: { layout: 'fixed', width: 1000, height: 600 },
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'One',
        objects: [
          {
            id: 'a',
            type: 'shape',
            name: 'Box A',
            bounds: { x: 10, y: 20, width: 100, height: 50 },
            shape: { kind: 'rectangle' },
          },
          { id: 'b', type: 'shape', bounds: { x: 200, y: 100, width: 50, height: 50 }, shape: { kind: 'rectangle' } },
          {
            id: 'g',
            type: 'group',
            bounds: { x: 300, y: 300, width: 200, height: 100 },
            children: [
              {
                id: 'g1',
                type: 'shape',
                bounds: { x: 300, y: 300, width: 50, height: 50 },
                shape: { kind: 'rectangle' },
              },
              {
                id: 'g2',
                type: 'shape',
                bounds: { x: 450, y: 350, width: 50, height: 50 },
                shape: { kind: 'rectangle' },
              },
            ],
          },
        ],
        layers: [
          {
            id: 'L1',
            kind: 'layer',
            name: 'Popup',
            hideBaseObjectIds: ['a'],
            objects: [
              { id: 'l-obj', type: 'text', bounds: { x: 0, y: 0, width: 10, height: 10 }, text: { plain: 'hi' } },
            ],
            blocks: [
              {
                id: 'blk',
                type: 'widget',
                widget: {
                  family: 'tabs',
                  tabs: [
                    {
                      id: 'tab1',
                      label: { plain: 'T' },
                      content: { id: 'p1', objects: [{ id: 'deep', type: 'text', text: { plain: 'x' } }] },
                    },
                  ],
                },
              },
            ],
            triggers: [{ id: 'tr-l', event: { type: 'click', objectId: 'l-obj' }, actions: [{ type: 'hideLayer' }] }],
          },
        ],
        triggers: [
          { id: 'tr1', event: { type: 'click', objectId: 'a' }, actions: [{ type: 'showLayer', layerId: 'L1' }] },
        ],
      },
      {
        id: 's2',
        kind: 'content',
        layout: 'fixed',
        title: 'Two',
        objects: [
          { id: 'a2', type: 'shape', bounds: { x: 1, y: 2, width: 3, height: 4 }, shape: { kind: 'rectangle' } },
        ],
      },
    ],
    omissions: [
      { path: '/slides/0/objects/1', reason: 'lossy', message: 'b was approximated' },
      { path: '/slides/1', reason: 'unmapped', message: 'second slide' },
    ],
  };
}

function walkIds(doc: unknown): ValidationIssue[] {
  const issues: ValidationIssue[] = [];
  const seen = new Map<string, string>();
  const visit = (v: unknown, path: (string | number)[]) => {
    if (Array.isArray(v)) v.forEach((e, i) => visit(e, [...path, i]));
    else if (v && typeof v === 'object') {
      const o = v as Record<string, unknown>;
      if (typeof o.id === 'string' && path.length > 0 && path[path.length - 2] !== 'omissions') {
        const at = pointerOf(path);
        const first = seen.get(o.id);
        if (first !== undefined)
          issues.push({ path: at, message: `duplicate id "${o.id}" (already used by entity at ${first})` });
        else seen.set(o.id, at);
      }
      for (const k of Object.keys(o)) if (k !== 'target') visit(o[k], [...path, k]);
    }
  };
  visit(doc, []);
  return issues;
}

/** Stand-in validation for the log's tests: a type check, duplicate ids and hidden-object references. */
export const testValidator: DocumentValidator = {
  validateDocument(doc: any) {
    const schemaErrors: ValidationIssue[] = [];
    if (typeof doc?.title !== 'string')
      schemaErrors.push({ path: '/title', message: 'must be string {"type":"string"}' });
    if (schemaErrors.length > 0) return { schemaErrors, semanticErrors: [] };
    return { schemaErrors, semanticErrors: this.checkSemantics(doc) };
  },
  checkSemantics(doc: any) {
    const issues = walkIds(doc);
    (doc.slides ?? []).forEach((slide: any, si: number) => {
      const ids = new Set((slide.objects ?? []).map((o: any) => o.id));
      (slide.layers ?? []).forEach((layer: any, li: number) =>
        (layer.hideBaseObjectIds ?? []).forEach((id: string, k: number) => {
          if (!ids.has(id))
            issues.push({
              path: `/slides/${si}/layers/${li}/hideBaseObjectIds/${k}`,
              message: `object "${id}" does not exist`,
            });
        }),
      );
    });
    return issues;
  },
};

/** The small course without the layer's block, which the real validation would refuse on a fixed slide. */
export function validCourse(): any {
  const d = smallCourse();
  delete d.slides[0].layers[0].blocks;
  d.slides[0].layers[0].objects.push({
    id: 'wdg',
    type: 'widget',
    bounds: { x: 0, y: 0, width: 100, height: 100 },
    widget: {
      family: 'tabs',
      tabs: [
        {
          id: 'tab1',
          label: { plain: 'T' },
          content: {
            id: 'p1',
            objects: [{ id: 'deep', type: 'text', bounds: { x: 0, y: 0, width: 5, height: 5 }, text: { plain: 'x' } }],
          },
        },
      ],
    },
  });
  return d;
}
