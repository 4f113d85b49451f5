import { describe, expect, it } from 'vitest';
import { OperationLog } from '../src/log';
import { configureSlide } from '../src/builders/slide-config';
import { smallCourse, testValidator } from './fixtures';

const session = (d: any = smallCourse()) => ({
  doc: d,
  log: new OperationLog(d, { validator: testValidator }),
  author: 'user',
});
const errorOf = (fn: () => unknown): Error => {
  try {
    fn();
  } catch (e) {
    return e as Error;
  }
  throw new Error('expected a refusal');
};
function withTextSlide(): any {
  const d = smallCourse();
  d.slides[1].objects = [
    { id: 't', type: 'text', name: 'Title', bounds: { x: 0, y: 0, width: 10, height: 10 }, text: { plain: 'Two' } },
    { id: 'x', type: 'text', name: 'Text', bounds: { x: 0, y: 0, width: 10, height: 10 }, text: { plain: 'body' } },
    {
      id: 'pic',
      type: 'image',
      placeholderRole: 'picture',
      bounds: { x: 0, y: 0, width: 1, height: 1 },
      image: { assetId: 'a1' },
    },
  ];
  d.omissions = [];
  return d;
}

describe('configure_slide', () => {
  it('sets a slide size and undo restores the text', () => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const r = configureSlide(s, { slideId: 's1', action: 'size', width: 800, height: 450 });
    expect(s.doc.slides[0].canvas).toEqual({ width: 800, height: 450 });
    expect(r.batch.label).toBe('user: Apply size on s1');
    s.log.undo();
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it('re-lays a slide onto two columns reusing Title and Text', () => {
    const s = session(withTextSlide());
    const r = configureSlide(s, { slideId: 's2', action: 'layout', layout: 'two-columns' });
    const objects = s.doc.slides[1].objects;
    expect(objects.map((o: any) => [o.id, o.placeholderRole, o.bounds])).toEqual([
      ['t', 'title', { x: 50, y: 30, width: 900, height: 90 }],
      ['x', 'content', { x: 50, y: 150, width: 425, height: 420 }],
      ['pic', 'picture', { x: 0, y: 0, width: 1, height: 1 }],
      ['new-object-1', 'content', { x: 525, y: 150, width: 425, height: 420 }],
    ]);
    expect(s.doc.slides[1].layoutName).toBeUndefined();
    expect(r.warnings).toEqual([
      'Existing content is retained. Review overlaps with objects outside the named placeholders.',
    ]);
  });

  it('picture-and-caption claims the existing picture and sets layoutName', () => {
    const s = session(withTextSlide());
    configureSlide(s, { slideId: 's2', action: 'layout', layout: 'picture-and-caption' });
    const slide = s.doc.slides[1];
    expect(slide.layoutName).toBe('picture-and-caption');
    expect(slide.objects.find((o: any) => o.id === 'pic').bounds).toEqual({ x: 50, y: 150, width: 504, height: 420 });
    expect(slide.objects.at(-1)).toMatchObject({ name: 'Caption', placeholderRole: 'caption', type: 'text' });
    // Right after the layout there is nothing to reset; once the picture moves there is.
    expect(() => configureSlide(s, { slideId: 's2', action: 'reset-layout' })).toThrow(
      'Nothing to change: the course already matches this request (Apply reset-layout on s2).',
    );
    slide.objects.find((o: any) => o.id === 'pic').bounds.x = 0;
    const r = configureSlide(s, { slideId: 's2', action: 'reset-layout' });
    expect(r.warnings).toEqual(['Slide reset to picture-and-caption layout while retaining existing content.']);
    expect(slide.objects.find((o: any) => o.id === 'pic').bounds.x).toBe(50);
  });

  it('merges a theme preset over the theme colours', () => {
    const d = smallCourse();
    d.theme = { name: 'Old', colors: { accent3: '#000000', accent1: '#111111' } };
    const s = session(d);
    const r = configureSlide(s, { slideId: 's1', action: 'theme', preset: 'harbor' });
    expect(s.doc.theme).toEqual({
      name: 'Harbor',
      colors: { accent3: '#000000', accent1: '#245CAD', light1: '#F5F8FF', dark1: '#172A45', accent2: '#854B12' },
    });
    expect(r.changed).toEqual(['s1', 'course-1']);
  });

  it('hides an inherited master background by recording its fill', () => {
    const d = smallCourse();
    d.master = { background: { fill: { kind: 'solid', color: '#FFFFFF' } } };
    const s = session(d);
    configureSlide(s, { slideId: 's1', action: 'background-hidden', hidden: true });
    expect(s.doc.slides[0].background).toEqual({
      inherit: true,
      fill: { kind: 'solid', color: '#FFFFFF' },
      hidden: true,
    });
  });

  it('updates master placeholders and carries the bounds to matching slide objects', () => {
    const s = session(withTextSlide());
    const r = configureSlide(s, {
      slideId: 's2',
      action: 'master',
      titleBounds: { x: 5, y: 5, width: 500, height: 50 },
      footer: 'Footer',
    });
    expect(s.doc.master).toEqual({
      footer: { plain: 'Footer' },
      placeholders: [{ id: 'new-placeholder-1', role: 'title', bounds: { x: 5, y: 5, width: 500, height: 50 } }],
    });
    expect(s.doc.slides[1].objects[0].bounds).toEqual({ x: 5, y: 5, width: 500, height: 50 });
    expect(r.changed).toEqual(['s2', 'course-1']);
  });

  it.each([
    [{ slideId: 'zz', action: 'size' }, '/slideId: The slide no longer exists.'],
    [
      { slideId: 's1', action: 'size', width: 0, height: 5 },
      '/width: Width and height must be positive and at most 100000.',
    ],
    [
      { slideId: 's1', action: 'size', width: 100001, height: 5 },
      '/width: Width and height must be positive and at most 100000.',
    ],
    [{ slideId: 's1', action: 'background-hidden', hidden: 'yes' }, '/hidden: Hidden must be true or false.'],
    [
      { slideId: 's1', action: 'background-hidden', hidden: true },
      '/hidden: This slide has no recorded background to hide.',
    ],
    [
      { slideId: 's1', action: 'theme', preset: 'toString' },
      '/preset: Unknown theme preset. Try: choose orchard, harbor or graphite.',
    ],
    [{ slideId: 's1', action: 'layout', layout: 'grid' }, '/layout: Unknown named layout.'],
    [
      { slideId: 's1', action: 'master', titleBounds: { x: 0, y: 0, width: 0, height: 1 } },
      '/titleBounds: Title placeholder bounds must have finite x, y and positive width and height.',
    ],
    [
      { slideId: 's1', action: 'master', pictureShapeKind: 'blob' },
      '/pictureShapeKind: Unknown picture placeholder shape.',
    ],
    [
      { slideId: 's1', action: 'spin' },
      '/action: Unknown slide action. Try: choose size, layout, reset-layout, background, background-hidden, theme or master.',
    ],
  ])('refuses %j', (input, start) => {
    expect(
      errorOf(() => configureSlide(session(), input)).message.startsWith(`That change was not applied: ${start}`),
    ).toBe(true);
  });

  it('refuses slide-size and layout actions on block slides', () => {
    const d = smallCourse();
    d.canvas = { layout: 'flow' };
    d.slides[1] = { id: 's2', kind: 'content', layout: 'blocks', blocks: [] };
    d.omissions = [];
    expect(
      errorOf(() => configureSlide(session(d), { slideId: 's2', action: 'size', width: 5, height: 5 })).message,
    ).toMatch('Slide size applies to fixed-layout slides.');
    expect(
      errorOf(() => configureSlide(session(d), { slideId: 's2', action: 'layout', layout: 'blank' })).message,
    ).toMatch('Named layouts require a fixed slide.');
    expect(errorOf(() => configureSlide(session(d), { slideId: 's2', action: 'reset-layout' })).message).toMatch(
      'Reset layout requires a fixed slide.',
    );
  });
});
