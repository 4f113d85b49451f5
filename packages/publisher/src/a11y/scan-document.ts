// The course as the accessibility check plays it: no course scripts, every
// question drawn, and one cue per layer that shows exactly that layer.

export interface ScanStep {
  index: number;
  kind: 'slide' | 'layer';
  slideId: string;
  slideTitle: string;
  slideKind: string | null;
  layerId: string | null;
  layerName: string | null;
  layerKind: string | null;
  feedbackRole: string | null;
  cuePointId: string | null;
}

export const baseCue = (slideId: string) => `__dm_a11y_base_${slideId}`;
export const layerCue = (slideId: string, layerId: string) => `__dm_a11y_layer_${slideId}_${layerId}`;

export function buildScanDocument(document: unknown): { document: any; steps: ScanStep[] } {
  const doc: any = structuredClone(document);
  doc.player = { ...(doc.player ?? {}), runCourseJavaScript: false };
  for (const pool of Array.isArray(doc.questionPools) ? doc.questionPools : []) {
    if (Array.isArray(pool?.questionIds)) pool.drawCount = pool.questionIds.length;
  }
  const steps: ScanStep[] = [];
  for (const slide of Array.isArray(doc.slides) ? doc.slides : []) {
    const layers: any[] = Array.isArray(slide?.layers) ? slide.layers : [];
    const slideTitle = typeof slide.title === 'string' && slide.title !== '' ? slide.title : slide.id;
    const slideKind = typeof slide.kind === 'string' ? slide.kind : null;
    if (layers.length > 0) {
      const hideAll = layers.map((l) => ({ type: 'hideLayer', layerId: l.id }));
      const triggers: any[] = Array.isArray(slide.triggers) ? slide.triggers : [];
      triggers.push({
        id: `__dm_a11y_t_base_${slide.id}`,
        enabled: true,
        event: { type: 'cuePoint', cuePointId: baseCue(slide.id) },
        actions: hideAll,
      });
      for (const layer of layers) {
        triggers.push({
          id: `__dm_a11y_t_layer_${slide.id}_${layer.id}`,
          enabled: true,
          event: { type: 'cuePoint', cuePointId: layerCue(slide.id, layer.id) },
          actions: [
            ...layers.filter((l) => l.id !== layer.id).map((l) => ({ type: 'hideLayer', layerId: l.id })),
            { type: 'showLayer', layerId: layer.id },
          ],
        });
      }
      slide.triggers = triggers;
    }
    const common = { slideId: slide.id, slideTitle, slideKind };
    steps.push({
      index: steps.length,
      kind: 'slide',
      ...common,
      layerId: null,
      layerName: null,
      layerKind: null,
      feedbackRole: null,
      cuePointId: layers.length > 0 ? baseCue(slide.id) : null,
    });
    for (const layer of layers) {
      steps.push({
        index: steps.length,
        kind: 'layer',
        ...common,
        layerId: layer.id,
        layerName: typeof layer.name === 'string' && layer.name !== '' ? layer.name : layer.id,
        layerKind: typeof layer.kind === 'string' ? layer.kind : 'layer',
        feedbackRole: typeof layer.feedbackRole === 'string' ? layer.feedbackRole : null,
        cuePointId: layerCue(slide.id, layer.id),
      });
    }
  }
  return { document: doc, steps };
}
