// The generated course the editing benchmarks share: fixed slides of eight text boxes, each slide with
// a button trigger to the next.
export function generatedCourse(slides: number) {
  return {
    schemaVersion: '0.1.0',
    id: 'bench',
    title: 'Bench',
    source: { format: 'native', artifact: 'sourceProject' },
    canvas: { layout: 'fixed', width: 1280, height: 720 },
    slides: Array.from({ length: slides }, (_, i) => ({
      id: `s${i}`,
      kind: 'content',
      layout: 'fixed',
      title: `Slide ${i}`,
      objects: Array.from({ length: 8 }, (_, j) => ({
        id: `o${i}-${j}`,
        type: 'text',
        bounds: { x: j * 10, y: j * 20, width: 300, height: 40 },
        text: { plain: `Slide ${i} line ${j} with a little text to make it realistic.` },
      })),
      triggers: [
        {
          id: `t${i}`,
          event: { type: 'click', objectId: `o${i}-0` },
          actions: [{ type: 'goToSlide', slideId: `s${(i + 1) % slides}` }],
        },
      ],
    })),
  };
}
