import { describe, expect, it, vi } from 'vitest';
import {
  accessibleName,
  computeObjectTransform,
  createObjectFrame,
  focusableElements,
  renderObject,
  renderObjects,
} from '../src/render/objects';
import {
  computeFitScale,
  computePageFitScale,
  createBreakpointView,
  fitStageToContainer,
  renderSlideStage,
  requireCanvasSize,
  resolveEffectiveBackground,
  selectBreakpoint,
} from '../src/render/stage';
import { createResolver, BUILT_IN_PROFILES } from '../src/profiles/profiles';
import { options, profileWith } from './helpers';

const box = { x: 10, y: 20, width: 100, height: 40 };

describe('object frames', () => {
  it('positions, transforms and labels frames', () => {
    const frame = createObjectFrame(
      {
        id: 'o',
        type: 'shape',
        bounds: box,
        rotationDeg: 45,
        scale: { x: 2, y: 1 },
        flipVertical: true,
        opacity: 0.5,
        accessibility: { altText: ' Pic ' },
      },
      3,
      { ownerDocument: document, resolver: createResolver(BUILT_IN_PROFILES.generic!) },
    );
    expect([frame.style.left, frame.style.top, frame.style.width, frame.style.zIndex, frame.style.opacity]).toEqual([
      '10px',
      '20px',
      '100px',
      '3',
      '0.5',
    ]);
    expect(frame.style.transform).toBe('rotate(45deg) scale(2, 1) scaleY(-1)');
    expect(frame.getAttribute('aria-label')).toBe('Pic');
    expect(frame.querySelector('.dm-placeholder')!.textContent).toBe('[shape: o]');
    expect(computeObjectTransform({ id: 'x', type: 'text' })).toBe('');
    expect(() =>
      createObjectFrame({ id: 'o', type: 'text' }, 0, {
        ownerDocument: null as unknown as Document,
        resolver: createResolver(BUILT_IN_PROFILES.generic!),
      }),
    ).toThrow('createObjectFrame: DOM document is required');
  });

  it('takes no declaration from a bounds field that is not a number', () => {
    const resolver = createResolver(BUILT_IN_PROFILES.generic!);
    const cases: Array<[string, any, string]> = [
      ['a text in x', { ...box, x: '5px;background-color:red' }, 'left'],
      ['a text in height', { ...box, height: '1px;display:none' }, 'height'],
    ];
    for (const [name, bounds, field] of cases) {
      const frame = createObjectFrame({ id: 'o', type: 'shape', bounds }, 0, { ownerDocument: document, resolver });
      expect([name, frame.style.backgroundColor, frame.style.display]).toEqual([name, '', '']);
      expect([name, frame.style.getPropertyValue(field)]).toEqual([name, '']);
      expect(frame.style.position).toBe('absolute');
      expect(frame.style.contain).toBe('size layout style');
    }
  });

  it('keeps a text object with alt text readable rather than a labelled group', () => {
    const { frame } = renderObject(
      { id: 't', type: 'text', bounds: box, text: { plain: 'Readable' }, accessibility: { altText: 'Alt' } },
      0,
      options(),
    );
    expect(frame.getAttribute('role')).toBeNull();
    const { frame: pic } = renderObject(
      { id: 'p', type: 'shape', bounds: box, accessibility: { altText: 'Alt' } },
      0,
      options(),
    );
    expect(pic.getAttribute('role')).toBe('group');
  });

  it('names objects by alt text, text and name, with the absent policy last', () => {
    const generic = createResolver(BUILT_IN_PROFILES.generic!);
    const byId = createResolver(profileWith({ 'accessibleName.whenAbsent': 'id' }));
    expect(accessibleName({ id: 'a', type: 'text', text: { plain: '  ' }, name: 'N' }, generic)).toBe('N');
    expect(accessibleName({ id: 'a', type: 'text', text: { plain: 'T' }, name: 'N' }, generic)).toBe('T');
    expect(accessibleName({ id: 'a', type: 'text' }, generic)).toBe('');
    expect(accessibleName({ id: 'a', type: 'text' }, byId)).toBe('a');
  });

  it('orders focusable frames by tab order and keeps stacking by list index', () => {
    const objects = [
      { id: 'later', type: 'button', bounds: box, text: { plain: 'B' }, accessibility: { tabOrder: 2 } },
      { id: 'plain', type: 'text', bounds: box, text: { plain: 'static' } },
      { id: 'none', type: 'button', bounds: box, text: { plain: 'C' } },
      { id: 'first', type: 'button', bounds: box, text: { plain: 'A' }, accessibility: { tabOrder: 1 } },
    ];
    const list = renderObjects(objects, options());
    expect(list.frames.map((f) => f.getAttribute('data-ccf-object'))).toEqual(['first', 'plain', 'later', 'none']);
    expect(list.frames.map((f) => f.style.zIndex)).toEqual(['3', '1', '0', '2']);
  });

  it('makes an object with authored click triggers a keyboard button that fires', () => {
    const fired: any[] = [];
    const { frame } = renderObject(
      { id: 'pic', type: 'shape', bounds: box, name: 'Map' },
      0,
      options(
        {},
        {
          activationEvents: () => new Set(['click']),
          onObjectEvent: (i) => fired.push(i),
        },
      ),
    );
    expect([frame.getAttribute('role'), frame.tabIndex, frame.getAttribute('aria-label')]).toEqual([
      'button',
      0,
      'Map',
    ]);
    frame.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    frame.querySelector('.dm-shape')!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(fired).toEqual([
      { type: 'click', objectId: 'pic' },
      { type: 'click', objectId: 'pic' },
    ]);
  });

  it('binds no pointer, focus or key listeners to an object drawn only to be looked at', () => {
    // A group with a member, so that nested frames are drawn without them too.
    const group = {
      id: 'g',
      type: 'group',
      bounds: box,
      children: [{ id: 'child', type: 'shape', bounds: box, name: 'Inside' }],
    };
    const draw = (still: boolean) => {
      const fired: any[] = [];
      const listened = new Set<string>();
      const add = HTMLElement.prototype.addEventListener;
      const spy = vi.spyOn(HTMLElement.prototype, 'addEventListener').mockImplementation(function (
        this: HTMLElement,
        ...args: Parameters<typeof add>
      ) {
        if (this.hasAttribute('data-ccf-object')) listened.add(`${this.getAttribute('data-ccf-object')} ${args[0]}`);
        return add.apply(this, args);
      });
      const list = renderObjects(
        [group as never],
        options(
          {},
          {
            activationEvents: () => new Set(['click']),
            onObjectEvent: (i) => fired.push(i),
            ...(still ? { withoutObjectEvents: true } : {}),
          },
        ),
      );
      spy.mockRestore();
      document.body.append(...list.frames);
      const child = list.frames[0]!.querySelector<HTMLElement>('[data-ccf-object="child"]')!;
      child.dispatchEvent(new MouseEvent('click', { bubbles: true }));
      list.frames[0]!.remove();
      return { fired: fired.length, listened: listened.size };
    };
    const played = draw(false);
    expect(played.fired).toBeGreaterThan(0);
    expect(played.listened).toBeGreaterThan(0);
    expect(draw(true)).toEqual({ fired: 0, listened: 0 });
  });

  it('links objects only to slides and safe addresses', () => {
    const navigated: string[] = [];
    const { frame } = renderObject(
      { id: 'l', type: 'shape', bounds: box, name: 'Go', link: { slideId: 's2' } },
      0,
      options({}, { onNavigate: (s) => navigated.push(s) }),
    );
    expect(frame.getAttribute('role')).toBe('link');
    frame.click();
    expect(navigated).toEqual(['s2']);
    expect(frame.getAttribute('data-ccf-link-visited')).toBe('true');
    const { frame: bad } = renderObject(
      { id: 'b', type: 'shape', bounds: box, link: { url: 'javascript:x' } },
      0,
      options(),
    );
    expect(bad.getAttribute('data-ccf-dropped-link')).toBe('javascript:x');
    expect(bad.getAttribute('role')).toBeNull();
    expect(bad.hasAttribute('data-ccf-object-link-url')).toBe(false);
  });

  it('makes hidden objects inert and unfocusable', () => {
    const { frame } = renderObject(
      { id: 'h', type: 'button', bounds: box, text: { plain: 'x' }, accessibility: { hidden: true } },
      0,
      options(),
    );
    expect(frame.hasAttribute('inert')).toBe(true);
    expect(frame.getAttribute('aria-hidden')).toBe('true');
    expect(focusableElements(frame)).toHaveLength(0);
  });

  it('scrolls a group panel to the end of its lowest child with End', () => {
    const { frame } = renderObject(
      {
        id: 'g',
        type: 'group',
        bounds: { x: 0, y: 0, width: 200, height: 200 },
        scrollOverflow: true,
        children: [
          { id: 'c', type: 'text', bounds: { x: 0, y: 400, width: 100, height: 100 }, text: { plain: 'low' } },
        ],
      },
      0,
      options(),
    );
    const panel = frame.querySelector('.dm-scroll-panel') as HTMLElement;
    expect(panel.getAttribute('role')).toBe('region');
    expect((frame.querySelector('.dm-group-content') as HTMLElement).style.height).toBe('500px');
    panel.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true, cancelable: true }));
    expect(panel.getAttribute('data-ccf-scroll-top')).toBe('300');
  });

  it('loads web content only on request and refuses unsafe addresses', () => {
    const { frame: bad } = renderObject(
      { id: 'w', type: 'webObject', bounds: box, web: { url: '//evil.example' } },
      0,
      options(),
    );
    expect(bad.textContent).toBe('Web content unavailable: w');
    const { frame } = renderObject(
      { id: 'w', type: 'webObject', bounds: box, name: 'Map', web: { url: 'https://maps.example/x' } },
      0,
      options(),
    );
    const iframe = frame.querySelector('iframe')!;
    expect(iframe.getAttribute('src')).toBeNull();
    expect(iframe.getAttribute('sandbox')).toBe('');
    const button = frame.querySelector('[data-ccf-web-control="load"]') as HTMLButtonElement;
    expect(button.getAttribute('aria-label')).toBe('Load content: Map');
    button.click();
    expect(iframe.getAttribute('src')).toBe('https://maps.example/x');
  });
});

describe('stage', () => {
  const doc = {
    canvas: {
      width: 1000,
      height: 1000,
      layout: 'responsive',
      breakpoints: [
        { id: 'narrow', minWidth: 0, maxWidth: 599 },
        { id: 'wide', minWidth: 600 },
      ],
    },
    slides: [{ id: 's1', objects: [] }],
  };

  it('computes screen and page fit', () => {
    expect(computeFitScale(1000, 500, 1000, 1000)).toBe(0.5);
    expect(computePageFitScale(1000, 1000)).toBe(1);
    expect(computeFitScale(0, 500, 1000, 1000)).toBe(1);
    const container = document.createElement('div');
    container.style.width = '1000px';
    container.style.height = '500px';
    const stage = document.createElement('div');
    expect(fitStageToContainer(container, stage, 1000, 1000, 'page')).toBe(1);
    expect(stage.style.getPropertyValue('--dm-stage-scale')).toBe('1');
    expect(fitStageToContainer(container, stage, 1000, 1000, 'screen')).toBe(0.5);
  });

  it('selects breakpoints by width', () => {
    expect(selectBreakpoint(doc.canvas as any, 600)?.id).toBe('wide');
    expect(selectBreakpoint(doc.canvas as any, 599)?.id).toBe('narrow');
    expect(selectBreakpoint({ ...doc.canvas, layout: 'fixed' } as any, 599)).toBeNull();
  });

  it('restores authored geometry when leaving a breakpoint with bounds', () => {
    const stage = document.createElement('div');
    const object = {
      id: 'o',
      type: 'text',
      bounds: { x: 10, y: 10, width: 50, height: 50 },
      text: { plain: 'x' },
      breakpointOverrides: [{ breakpointId: 'narrow', bounds: { x: 1, y: 2, width: 3, height: 4 }, hidden: true }],
    };
    const r = renderSlideStage(stage, { id: 's1', objects: [object] }, options(doc as any));
    const view = createBreakpointView(stage, null, r.media);
    view.register([object]);
    const frame = stage.querySelector('[data-ccf-object="o"]') as HTMLElement;
    expect(view.apply({ id: 'narrow', minWidth: 0 })).toEqual(['o']);
    expect([frame.style.left, frame.style.display]).toEqual(['1px', 'none']);
    expect(view.apply({ id: 'narrow', minWidth: 0 })).toEqual([]);
    view.apply({ id: 'wide', minWidth: 600 });
    expect([frame.style.left, frame.style.top, frame.style.display]).toEqual(['10px', '10px', '']);
  });

  it('refuses a fixed slide without canvas size and hides master objects with a hidden background', () => {
    expect(() => requireCanvasSize({ id: 's9' }, { slides: [] })).toThrow(
      'renderSlideStage: slide "s9" has no canvas size (slide.canvas or canvas.width and canvas.height); validate the document before playing it',
    );
    const master = {
      objects: [{ id: 'm', type: 'text', bounds: box, text: { plain: 'M' } }],
      footer: { plain: 'Footer' },
    };
    const stage = document.createElement('div');
    renderSlideStage(stage, { id: 's1', objects: [] }, options({ canvas: { width: 100, height: 100 }, master } as any));
    expect(stage.querySelector('[data-ccf-object="__master_footer_s1"]')).toBeTruthy();
    expect(stage.querySelector('[data-ccf-object="m"]')).toBeTruthy();
    const hidden = document.createElement('div');
    renderSlideStage(
      hidden,
      { id: 's1', objects: [], background: { hidden: true, fill: { type: 'none' } } },
      options({ canvas: { width: 100, height: 100 }, master } as any),
    );
    expect(hidden.querySelector('.dm-slide-master-layer')).toBeNull();
  });

  it('inherits backgrounds from layout, master and theme in that order', () => {
    const d: any = {
      slides: [],
      layouts: [{ id: 'L', background: { fill: { type: 'solid', color: '#111111' } } }],
      master: { background: { fill: { type: 'solid', color: '#222222' } } },
    };
    expect(
      resolveEffectiveBackground({ id: 's', layoutId: 'L', background: { inherit: true, fill: { type: 'none' } } }, d)
        .fill.color,
    ).toBe('#111111');
    expect(
      resolveEffectiveBackground({ id: 's', background: { inherit: true, fill: { type: 'none' } } }, d).fill.color,
    ).toBe('#222222');
    expect(
      resolveEffectiveBackground({ id: 's', background: { fill: { type: 'solid', color: '#333333' } } }, d).fill.color,
    ).toBe('#333333');
  });

  it('scales the default font size with the canvas for the profiles that ask', () => {
    const stage = document.createElement('div');
    renderSlideStage(
      stage,
      { id: 's1', objects: [] },
      options({ canvas: { width: 960, height: 540 } } as any, {}, BUILT_IN_PROFILES.native!),
    );
    expect(stage.style.fontSize).toBe('18px');
    renderSlideStage(
      stage,
      { id: 's1', objects: [] },
      options({ canvas: { width: 960, height: 540 } } as any, {}, BUILT_IN_PROFILES.storyline!),
    );
    expect(stage.style.fontSize).toBe('16px');
  });
});

describe('shape decoration', () => {
  it('paints a text object with a filled shape style behind its text and an unfilled one in front', () => {
    const filled = renderObject(
      {
        id: 't',
        type: 'text',
        bounds: box,
        text: { plain: 'x' },
        shape: { fill: { type: 'solid', color: '#ff0000' } },
      },
      0,
      options(),
    ).frame;
    const deco = filled.firstElementChild as HTMLElement;
    expect(deco.classList.contains('dm-object-decoration')).toBe(true);
    expect(deco.getAttribute('aria-hidden')).toBe('true');
    expect(deco.style.backgroundColor).toBe('#ff0000');
    expect(deco.style.pointerEvents).toBe('none');
    const outline = renderObject(
      { id: 't', type: 'text', bounds: box, text: { plain: 'x' }, shape: { stroke: { widthPx: 1 } } },
      0,
      options(),
    ).frame;
    expect(outline.lastElementChild!.classList.contains('dm-object-decoration')).toBe(true);
    const plainShape = renderObject(
      { id: 's', type: 'shape', bounds: box, shape: { fill: { type: 'solid', color: '#ff0000' } } },
      0,
      options(),
    ).frame;
    expect(plainShape.querySelector('.dm-object-decoration')).toBeNull();
  });
});

describe('object link looks', () => {
  it('tracks normal, hover, visited and focus looks on the text root', () => {
    const { frame } = renderObject(
      {
        id: 'l',
        type: 'shape',
        bounds: box,
        name: 'Go',
        text: { plain: 'Go', paragraphs: [{ runs: [{ text: 'Go', style: { color: '#999999' } }] }] },
        link: {
          slideId: 's2',
          states: {
            normal: { color: '#111111' },
            hover: { color: '#222222', underline: true },
            visited: { color: '#333333' },
          },
        },
      },
      0,
      options(),
    );
    const text = frame.querySelector('.dm-shape-text') as HTMLElement;
    expect([frame.getAttribute('data-ccf-link-state'), text.style.color]).toEqual(['normal', '#111111']);
    frame.dispatchEvent(new Event('pointerenter'));
    expect([frame.getAttribute('data-ccf-link-state'), text.style.color, text.style.textDecoration]).toEqual([
      'hover',
      '#222222',
      'underline',
    ]);
    frame.dispatchEvent(new Event('pointerleave'));
    frame.click();
    expect([
      frame.getAttribute('data-ccf-link-state'),
      text.style.color,
      frame.getAttribute('data-ccf-link-visited'),
    ]).toEqual(['visited', '#333333', 'true']);
    frame.dispatchEvent(new Event('focusin'));
    expect([frame.getAttribute('data-ccf-link-state'), text.style.color]).toEqual(['focus', '#333333']);
    expect((text.querySelector('span') as HTMLElement).style.color).toBe('#333333');
  });
});
