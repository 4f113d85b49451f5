// Writes synthetic Captivate Classic projects (.cptx): the shared container with a Classic root,
// slide list, slot lists, captions and action bindings.
import { CptProject } from '../cpt/project.js';
import type { PropSpec } from '../../../cpt-engine/test/builder.js';

export const box = (x: number, y: number, w: number, h: number): PropSpec[] => [
  [121, 5, x],
  [212, 5, y],
  [227, 5, w],
  [99, 5, h],
];
export const params = (...items: Array<[string, number, string]>) =>
  items.map(([label, kind, value]) => `${label}-@AA@-${kind}&*AA*&${value}~$%WE$~`).join('?!AA!?');
export const block = (actions: Array<[number, ...string[]]>, condition = '-1', otherwise = '') =>
  `B~!@$~${condition}~!@$~${actions.map(([code, ...args]) => `${code}^&$#^${args.join('@^&*@')}`).join('?!&^?')}~!@$~${otherwise}`;

export class Classic extends CptProject {
  slideList = this.add(195, [], 1);
  constructor(width = 800, height = 600) {
    super([
      [229, 3, width],
      [230, 3, height],
    ]);
    this.version = '11.5.1.499';
  }
  page(name: string, type = 30, props: PropSpec[] = []) {
    const slide = this.add(type, [[1038, 1, name], ...props], this.slideList);
    return { slide, list: this.add(69, [], slide) };
  }
  caption(list: number, text: string, at: PropSpec[] = box(10, 10, 100, 40), props: PropSpec[] = [], type = 19) {
    return this.add(type, [[1038, 1, `Caption ${this.records.size}`], ...at, [39, 1, text], ...props], list);
  }
  /** A click (or other event) binding on an owner, with its script. */
  bind(owner: number, event: number, definition: string, parameterList = '', scriptProps: PropSpec[] = []) {
    const script = this.add(154, [
      [2543, 1, definition],
      ...(parameterList ? ([[2534, 1, parameterList]] as PropSpec[]) : []),
      ...scriptProps,
    ]);
    const list = this.add(155, [], owner);
    const binding = this.add(
      156,
      [
        [1071, 3, event],
        [1072, 2, script],
      ],
      list,
    );
    return { script, binding };
  }

  /**
   * A state list on an owner: first the default state showing the owner, then each state with its
   * visuals, which sit in the owner's slot list and link back to the owner and the state.
   */
  states(
    owner: number,
    states: Array<{
      name: string;
      kind: number;
      initial?: boolean;
      visuals: Array<{ type: number; props: PropSpec[]; primary?: boolean }>;
    }>,
    defaultInitial = true,
  ) {
    const list = this.add(667, [], owner);
    const slots = this.add(69, [], owner);
    const made = { list, default: 0, states: [] as number[], visuals: [] as number[][] };
    made.default = this.add(
      668,
      [
        [2614, 1, 'Normal'],
        [2618, 3, 0],
        [2615, 9, [owner]],
        [2616, 6, defaultInitial],
      ],
      list,
    );
    for (const s of states) {
      const state = this.add(
        668,
        [
          [2614, 1, s.name],
          [2618, 3, s.kind],
          [2616, 6, !!s.initial],
        ],
        list,
      );
      const visuals = s.visuals.map((v, i) =>
        this.add(v.type, [[2617, 2, owner], [2619, 2, state], [2620, 6, v.primary ?? i === 0], ...v.props], slots),
      );
      this.prop(state, [2615, 9, visuals]);
      made.states.push(state);
      made.visuals.push(visuals);
    }
    return made;
  }
}
