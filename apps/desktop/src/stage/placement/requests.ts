// Placement requests for the kinds the creation builders add from a box alone; pictures, media
// and widgets come from their insert dialogs, which build their own requests.
import { type AppliedEdit, type JsonObject, type EditSession } from '@dunmarrow/ops';
import { builders } from '../../stores/builders';

import { useDocumentStore } from '../../stores/document';
import type { PlacementRequest, PlacementTarget } from './place-object-store';
import { DEFAULT_TEXTS, nextObjectName, placementSpec, type Box, type PlacementSpec } from './placement';

type Builder = (session: EditSession, input: never) => AppliedEdit & { objectId: string };

function request(
  spec: PlacementSpec,
  build: Builder,
  input: (name: string) => Record<string, unknown>,
  editText = false,
): PlacementRequest {
  return {
    spec,
    editText,
    commit(bounds: Box, target: PlacementTarget) {
      const documents = useDocumentStore();
      const name = nextObjectName(spec.label, target.siblingNames);
      const where = { slideId: target.slideId, ...(target.layerId ? { layerId: target.layerId } : {}), bounds };
      const applied = documents.runStructureCommand(build, {
        ...where,
        name,
        ...input(name),
      } as never) as AppliedEdit & { objectId: string };
      return { objectId: applied.objectId, message: `Added ${name}.` };
    },
  };
}

/** The request with the course's standard look filled in where the course sets no default of its own. */
function styled(type: 'shape' | 'button', input: JsonObject): JsonObject {
  const doc = useDocumentStore().doc;
  return doc ? builders().withCourseToolDefaults(doc, type, input) : input;
}

const SHAPE_LABELS: Record<string, string> = {
  roundedRectangle: 'Rounded rectangle',
  doubleArrow: 'Double arrow',
  elbowConnector: 'Connector',
  pointerCallout: 'Pointer callout',
};
const shapeLabel = (kind: string) => SHAPE_LABELS[kind] ?? kind[0]!.toUpperCase() + kind.slice(1);

/** A request for a placement kind or "shape:{kind}", or undefined when a dialog must build it. */
export function placementRequest(id: string): PlacementRequest | undefined {
  if (id.startsWith('shape:')) {
    const kind = id.slice('shape:'.length);
    if (!builders().SHAPE_KINDS.includes(kind)) return undefined;
    const line = kind === 'line' || kind === 'elbowConnector';
    const spec: PlacementSpec = {
      id,
      label: shapeLabel(kind),
      baseSize: line ? { width: 240, height: 8 } : { width: 200, height: 140 },
      minSize: line ? { width: 24, height: 8 } : { width: 16, height: 16 },
      ...(line ? { line: true } : {}),
    };
    // Without the course's shape style a new rectangle has no fill and no line: nothing shows.
    return request(spec, builders().addShape as Builder, () => styled('shape', { kind }));
  }
  const spec = placementSpec(id);
  if (!spec) return undefined;
  switch (id) {
    case 'text':
      return request(spec, builders().addText as Builder, () => ({ text: DEFAULT_TEXTS.text }), true);
    case 'button':
      return request(spec, builders().addButton as Builder, () => styled('button', { label: DEFAULT_TEXTS.button }));
    case 'hotspot':
      return request(spec, builders().addHotspot as Builder, (name) => ({ label: name }));
    case 'slider':
      return request(spec, builders().addSlider as Builder, (name) => ({ label: name }));
    case 'dial':
      return request(spec, builders().addDial as Builder, (name) => ({ label: name }));
    case 'input':
      return request(spec, builders().addTextEntry as Builder, (name) => ({
        label: name,
        placeholderText: DEFAULT_TEXTS.inputPlaceholder,
      }));
    case 'marker':
      return request(spec, builders().addMarker as Builder, (name) => ({
        label: name,
        calloutText: DEFAULT_TEXTS.marker,
      }));
    case 'scrolling-panel':
      return request(spec, builders().addScrollingPanel as Builder, (name) => ({
        label: name,
        text: DEFAULT_TEXTS.scrollingPanel,
      }));
    default:
      return undefined;
  }
}
