// A small course with sections, an empty section, a slide outside every section and an interaction.
export function sectionedCourse(): any {
  const slide = (id: string, title: string, objects: unknown[] = [], extra: Record<string, unknown> = {}) => ({
    id,
    kind: 'content',
    layout: 'fixed',
    title,
    objects,
    ...extra,
  });
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    sections: [
      { id: 'sec-a', title: 'Basics', slideIds: ['s1', 's2'] },
      { id: 'sec-b', title: 'Practice', slideIds: ['s3'] },
      { id: 'sec-c', title: '', slideIds: [] },
    ],
    slides: [
      slide(
        's1',
        'Welcome',
        [
          {
            id: 'o1',
            type: 'shape',
            name: 'Logo',
            shape: { kind: 'rectangle' },
            bounds: { x: 10, y: 10, width: 100, height: 50 },
          },
        ],
        { durationSeconds: 4 },
      ),
      slide('s2', 'Rules', [
        {
          id: 't2',
          type: 'text',
          name: 'Body',
          bounds: { x: 40, y: 40, width: 400, height: 100 },
          text: { plain: 'Hello' },
          timing: { startSeconds: 1, durationSeconds: 2.5 },
        },
      ]),
      slide(
        's3',
        'Quiz time',
        [
          {
            id: 'b3',
            type: 'button',
            name: 'Go on',
            bounds: { x: 40, y: 400, width: 120, height: 40 },
            text: { plain: 'Go on' },
          },
        ],
        {
          triggers: [
            { id: 'tr1', event: { type: 'click', objectId: 'b3' }, actions: [{ type: 'goToSlide', slideId: 's4' }] },
          ],
        },
      ),
      slide('s4', 'Wrap up'),
    ],
  };
}
