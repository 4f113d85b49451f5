/** The course the tool examples are written against. */
export function exampleCourse(): any {
  return {
    schemaVersion: '0.1.0',
    id: 'course-safety',
    title: 'Safety basics',
    source: { format: 'native', artifact: 'sourceProject' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    variables: [{ id: 'var-visitor', name: 'VisitorName', type: 'text', kind: 'user', defaultValue: '' }],
    assets: [
      {
        id: 'asset-map',
        type: 'image',
        uri: 'assets/map.png',
        availability: 'present',
        mimeType: 'image/png',
        sizeBytes: 2048,
        width: 800,
        height: 400,
        altText: 'Floor plan',
      },
      {
        id: 'asset-old',
        type: 'image',
        uri: 'assets/old.png',
        availability: 'present',
        mimeType: 'image/png',
        sizeBytes: 1024,
        width: 100,
        height: 100,
      },
    ],
    sections: [{ id: 'section-1', title: 'Getting started', slideIds: ['slide-1', 'slide-2'] }],
    player: {
      glossary: [
        {
          id: 'term-1',
          term: 'Muster point',
          definition: { plain: 'The place to gather after leaving the building.' },
        },
      ],
    },
    slides: [
      {
        id: 'slide-1',
        kind: 'content',
        layout: 'fixed',
        title: 'Welcome',
        objects: [
          {
            id: 'title-1',
            type: 'text',
            name: 'Title',
            bounds: { x: 80, y: 60, width: 900, height: 100 },
            text: { plain: 'Welcome aboard. Find the nearest fire exit.' },
          },
          {
            id: 'next-button',
            type: 'button',
            name: 'Next',
            bounds: { x: 1000, y: 600, width: 200, height: 60 },
            text: { plain: 'Next' },
          },
        ],
        layers: [{ id: 'layer-help', kind: 'layer', name: 'Help', objects: [] }],
        triggers: [
          { id: 'trigger-1', event: { type: 'click', objectId: 'next-button' }, actions: [{ type: 'nextSlide' }] },
        ],
      },
      {
        id: 'slide-2',
        kind: 'content',
        layout: 'fixed',
        title: 'The map',
        objects: [
          {
            id: 'map-1',
            type: 'image',
            name: 'Map',
            bounds: { x: 80, y: 60, width: 800, height: 400 },
            image: { assetId: 'asset-map' },
            accessibility: { altText: 'Floor plan' },
          },
        ],
      },
      {
        id: 'slide-3',
        kind: 'content',
        layout: 'fixed',
        title: 'Done',
        objects: [
          {
            id: 'done-1',
            type: 'text',
            name: 'Done text',
            bounds: { x: 80, y: 60, width: 900, height: 100 },
            text: { plain: 'Well  done.' },
          },
        ],
      },
    ],
  };
}
