// A small course with styled text and variables, shared by the on-slide text tests.
export function textCourse(): any {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    variables: [
      { id: 'v1', name: 'Breaks', type: 'number', kind: 'user', defaultValue: 2 },
      { id: 'v2', name: 'Score', type: 'number', kind: 'user', defaultValue: 0 },
      { id: 'v3', name: 'Score', type: 'text', kind: 'user', defaultValue: '' },
    ],
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'Welcome',
        objects: [
          {
            id: 't1',
            type: 'text',
            name: 'Intro',
            bounds: { x: 10, y: 10, width: 300, height: 60 },
            text: { plain: 'Hello world' },
          },
          {
            id: 't2',
            type: 'text',
            name: 'Styled',
            bounds: { x: 10, y: 100, width: 300, height: 60 },
            text: {
              plain: 'Keep bold here',
              paragraphs: [{ runs: [{ text: 'Keep ' }, { text: 'bold', style: { bold: true } }, { text: ' here' }] }],
            },
          },
          {
            id: 't3',
            type: 'text',
            name: 'With variable',
            bounds: { x: 10, y: 200, width: 300, height: 60 },
            text: {
              plain: 'You planned {{v1}} breaks',
              paragraphs: [{ runs: [{ text: 'You planned ' }, { variableId: 'v1' }, { text: ' breaks' }] }],
            },
          },
        ],
      },
      { id: 's2', kind: 'content', layout: 'fixed', title: 'Second' },
    ],
  };
}
