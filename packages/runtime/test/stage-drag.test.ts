// Stage drag and drop bound over hand-made frames: what binds, what a saved response restores, locks.
import { describe, expect, it } from 'vitest';
import { createResponseStore } from '../src/engine/responses';
import { BUILT_IN_PROFILES, createResolver } from '../src/profiles/profiles';
import { bindStageDragDrop } from '../src/stage/drag-drop';

const resolver = createResolver(BUILT_IN_PROFILES.generic!);
const obj = (id: string, x: number, y: number, dragDrop: Record<string, unknown>) => ({
  id,
  type: 'shape',
  name: id,
  bounds: { x, y, width: 100, height: 40 },
  dragDrop,
});

function bind(slide: any, question: any, saved?: unknown, locked = false) {
  const stage = document.createElement('div');
  document.body.append(stage);
  for (const [i, o] of slide.objects.entries()) {
    const f = document.createElement('div');
    f.style.zIndex = String(i);
    f.setAttribute('data-ccf-object', o.id);
    Object.assign(f.style, {
      position: 'absolute',
      left: `${o.bounds.x}px`,
      top: `${o.bounds.y}px`,
      width: `${o.bounds.width}px`,
      height: `${o.bounds.height}px`,
    });
    stage.append(f);
  }
  const responses = createResponseStore();
  if (saved !== undefined) responses.set(question.id, saved);
  const fired: any[] = [];
  const announced: string[] = [];
  const dnd = bindStageDragDrop({
    document: { slides: [slide], questions: [question], canvas: { width: 800, height: 450 } } as any,
    slide,
    stage,
    resolver,
    responses,
    allowInput: () => true,
    isQuestionLocked: () => locked,
    announce: (t) => announced.push(t),
    fire: (i) => fired.push(i),
    onPositionChanged: () => undefined,
    random: () => 0,
    canvasWidth: 800,
  });
  const frame = (id: string) => stage.querySelector<HTMLElement>(`[data-ccf-object="${id}"]`)!;
  const key = (id: string, k: string) =>
    frame(id).dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
  return { stage, responses, fired, announced, dnd, frame, key };
}

const sequence = {
  id: 'sq',
  type: 'sequence',
  prompt: { plain: 'Order' },
  scoring: { mode: 'graded' },
  items: [
    { id: 'i1', content: { plain: 'One' } },
    { id: 'i2', content: { plain: 'Two' } },
  ],
  correctOrder: ['i1', 'i2'],
};
const placement = {
  id: 'pl',
  type: 'drag_and_drop',
  prompt: { plain: 'Place' },
  scoring: { mode: 'graded' },
  oneItemPerTarget: true,
  draggables: [
    { id: 'd1', content: { plain: 'Cup' } },
    { id: 'd2', content: { plain: 'Plate' } },
  ],
  dropTargets: [{ id: 't1', content: { plain: 'Shelf' } }],
};

describe('stage drag and drop', () => {
  it.for([
    ['an item without a base object', [obj('a', 0, 0, { draggable: true, sequenceItemId: 'i1' })]],
    [
      'two objects naming one item',
      [
        obj('a', 0, 0, { draggable: true, sequenceItemId: 'i1' }),
        obj('b', 0, 60, { draggable: true, sequenceItemId: 'i1' }),
        obj('c', 0, 120, { draggable: true, sequenceItemId: 'i2' }),
      ],
    ],
  ] as const)('does not bind a sequence with %s', ([, objects]) => {
    const { stage, responses } = bind({ id: 's', kind: 'question', questionId: 'sq', objects }, sequence);
    expect(stage.querySelector('[data-ccf-stage-drop-target]')).toBeNull();
    expect(responses.get('sq')).toBeUndefined();
  });

  it('binds a complete sequence with every object as a draggable and a target', () => {
    const objects = [
      obj('a', 0, 0, { draggable: true, sequenceItemId: 'i1' }),
      obj('b', 0, 60, { draggable: true, sequenceItemId: 'i2' }),
    ];
    const { stage } = bind({ id: 's', kind: 'question', questionId: 'sq', objects }, sequence);
    expect(stage.querySelectorAll('[data-ccf-stage-draggable][data-ccf-stage-drop-target]')).toHaveLength(2);
  });

  it('skips saved placements on unknown or already occupied targets', () => {
    const objects = [
      obj('cup', 0, 0, { draggable: true, draggableId: 'd1' }),
      obj('plate', 0, 60, { draggable: true, draggableId: 'd2' }),
      obj('shelf', 300, 0, { dropTarget: true, dropTargetId: 't1' }),
    ];
    const saved = {
      placements: [
        { draggableId: 'd1', dropTargetId: 't1' },
        { draggableId: 'd2', dropTargetId: 't1' },
        { draggableId: 'd2', dropTargetId: 'gone' },
      ],
    };
    const { frame } = bind({ id: 's', kind: 'question', questionId: 'pl', objects }, placement, saved);
    expect(frame('cup').getAttribute('data-ccf-placed-target')).toBe('shelf');
    expect(frame('plate').hasAttribute('data-ccf-placed-target')).toBe(false);
    expect(frame('plate').style.top).toBe('60px');
  });

  it("refuses to pick up a locked question's items", () => {
    const objects = [
      obj('cup', 0, 0, { draggable: true, draggableId: 'd1' }),
      obj('shelf', 300, 0, { dropTarget: true, dropTargetId: 't1' }),
    ];
    const { frame, key, announced } = bind(
      { id: 's', kind: 'question', questionId: 'pl', objects },
      placement,
      undefined,
      true,
    );
    key('cup', 'Enter');
    expect(frame('cup').getAttribute('aria-pressed')).toBe('false');
    expect(announced).toEqual([]);
  });

  it('names the objects for assistive technology and restores authored stacking on dispose', () => {
    const objects = [
      obj('cup', 0, 0, { draggable: true, draggableId: 'd1' }),
      obj('shelf', 300, 0, { dropTarget: true, dropTargetId: 't1' }),
    ];
    const { frame, dnd } = bind({ id: 's', kind: 'question', questionId: 'pl', objects }, placement);
    expect(frame('cup').getAttribute('aria-label')).toBe('Pick up: Cup');
    expect(frame('shelf').getAttribute('aria-label')).toBe('Drop on: Shelf');
    expect(frame('cup').getAttribute('role')).toBe('button');
    // The cup is drawn below the shelf, so it is raised above it while bound.
    expect(frame('cup').style.zIndex).toBe('2');
    dnd.dispose();
    expect(frame('cup').style.zIndex).toBe('0');
  });
});
