// A shape placed from Insert › Shape shows: it takes the course's shape style unless the course
// sets a default look of its own.
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import type { JsonObject } from '@dunmarrow/ops';

import { placementRequest } from '../../src/stage/placement/requests';
import { useDocumentStore } from '../../src/stores/document';

function course(extra: JsonObject = {}): JsonObject {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'C',
    canvas: { width: 1280, height: 720, layout: 'fixed' },
    theme: { colors: { accent1: '#17665A' } },
    slides: [{ id: 's1', title: 'One', objects: [] }],
    ...extra,
  } as JsonObject;
}

/** What the placed object shows: its own fill and line, else those of the style it names. */
function look(doc: JsonObject, object: JsonObject): { fill: unknown; stroke: unknown } {
  const own = (object.shape ?? {}) as JsonObject;
  const styles = (Array.isArray(doc.objectStyles) ? doc.objectStyles : []) as JsonObject[];
  const style = (styles.find((s) => s.id === object.styleId)?.shape ?? {}) as JsonObject;
  return { fill: own.fill ?? style.fill, stroke: own.stroke ?? style.stroke };
}

const visible = (l: { fill: unknown; stroke: unknown }) =>
  (l.fill !== undefined && (l.fill as JsonObject).type !== 'none') ||
  ((l.stroke as JsonObject | undefined)?.widthPx as number) > 0;

beforeEach(() => setActivePinia(createPinia()));

describe('placing a new shape', () => {
  it.each(['shape:rectangle', 'shape:ellipse', 'shape:roundedRectangle', 'shape:line', 'button'])(
    '%s is drawn with a fill or a line',
    async (id) => {
      const store = useDocumentStore();
      store.open(course(), undefined, { persistent: true });
      const placed = await placementRequest(id)!.commit(
        { x: 100, y: 100, width: 200, height: 140 },
        { slideId: 's1', siblingNames: [] },
      );
      const objects = (store.doc!.slides as JsonObject[])[0]!.objects as JsonObject[];
      const object = objects.find((o) => o.id === placed.objectId)!;
      expect(visible(look(store.doc!, object))).toBe(true);
    },
  );

  it('keeps the course default shape look when the course sets one', async () => {
    const store = useDocumentStore();
    store.open(course({ defaultFormatting: { shape: { fill: { type: 'solid', color: '#FF0000' } } } }), undefined, {
      persistent: true,
    });
    const placed = await placementRequest('shape:rectangle')!.commit(
      { x: 0, y: 0, width: 50, height: 50 },
      { slideId: 's1', siblingNames: [] },
    );
    const object = ((store.doc!.slides as JsonObject[])[0]!.objects as JsonObject[]).find(
      (o) => o.id === placed.objectId,
    )!;
    expect(object.styleId).toBeUndefined();
    expect((object.shape as JsonObject).fill).toEqual({ type: 'solid', color: '#FF0000' });
  });
});
