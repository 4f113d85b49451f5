// The supported actions, read from the course format's JSON Schema (the compiled validators keep no variants).
import { zozSchema } from '@dunmarrow/zoz';

export interface ActionCatalogueEntry {
  type: string;
  category?: string;
  description: string;
  requiredFields: string[];
  optionalFields: string[];
  requiredIds: string[];
  optionalIds: string[];
}

export const ACTION_TABLE: Record<string, [string, string]> = {
  goToSlide: ['navigation', 'Jump to a target slide by slideId.'],
  nextSlide: ['navigation', 'Jump to the next slide in presentation order.'],
  previousSlide: ['navigation', 'Jump to the previous slide in presentation order.'],
  goToSection: ['navigation', 'Jump to the first slide of a section by sectionId.'],
  lightboxSlide: ['navigation', 'Show a slide (slideId) in a modal lightbox over the current slide.'],
  showMediaOverlay: [
    'media',
    'Show a choice overlay (slideId) over a video (objectId), with an explicit pauseMedia choice; overlay navigation branches the parent course.',
  ],
  playMedia: ['media', 'Play an audio or video object by objectId.'],
  pauseMedia: ['media', 'Pause an audio or video object by objectId.'],
  stopMedia: ['media', 'Stop an audio or video object by objectId.'],
  showLayer: ['layer', 'Show a slide layer by layerId.'],
  hideLayer: [
    'layer',
    'Hide a slide layer by layerId, or hide the layer that owns the trigger when layerId is omitted.',
  ],
  showObject: ['objectVisibility', 'Make a slide or layer object visible by objectId.'],
  hideObject: ['objectVisibility', 'Hide a slide or layer object by objectId.'],
  enableObject: ['objectVisibility', 'Enable interaction on a slide or layer object by objectId.'],
  disableObject: ['objectVisibility', 'Disable interaction on a slide or layer object by objectId.'],
  setState: ['state', 'Set an object (objectId) to a named visual state.'],
  cycleState: [
    'state',
    "Move to the next or previous entry of the object's states order with explicit wrap behaviour.",
  ],
  setVariable: [
    'variable',
    'Assign, modify, or toggle a course variable (variableId) using operator and value operand.',
  ],
  pauseTimeline: [
    'timeline',
    'Pause the timeline of layerId, or the base timeline of the owning slide when layerId is omitted.',
  ],
  resumeTimeline: [
    'timeline',
    'Resume the timeline of layerId, or the base timeline of the owning slide when layerId is omitted.',
  ],
  seekTimeline: ['timeline', 'Jump the timeline (base or layerId) to timeSeconds or cuePointId.'],
  delay: ['timeline', 'Pause execution of subsequent actions in the list for durationSeconds.'],
  emphasize: [
    'animation',
    "Run an emphasis animation (emphasisId) defined on the target object's animations.emphasis.",
  ],
  moveAlongPath: ['animation', 'Move an object (objectId) along a motion path (motionPathId) defined on the object.'],
  submitQuestion: [
    'assessment',
    'Submit a question by questionId, or the question on the owning slide when questionId is omitted.',
  ],
  submitQuiz: ['assessment', 'Submit a quiz by quizId and compute its score.'],
  reviewQuiz: ['assessment', 'Start review mode for a quiz by quizId.'],
  retryQuiz: ['assessment', 'Reset the quiz responses for quizId and return to its first question.'],
  completeCourse: ['course', 'Mark the course completion status (completed, passed, failed, or incomplete).'],
  exitCourse: ['course', 'Exit the course player.'],
  printSlide: ['course', 'Print a specified slideId, or the currently active slide when slideId is omitted.'],
  openUrl: ['course', 'Open an external or relative URL in a new or same window.'],
  downloadAsset: ['course', 'Trigger a download of a course asset by assetId.'],
  runActionGroup: ['logic', 'Invoke a reusable named action group by actionGroupId.'],
  if: ['logic', "Evaluate condition once and run the 'then' action list (or optional 'else' action list)."],
};
const LEFT_OUT = new Set(['executeJavaScript', 'unmapped']);
const ID_REF = '#/$defs/Id';

interface Variant {
  type: string;
  properties: Record<string, { $ref?: string }>;
  required: string[];
  description?: string;
}

/** Every action variant of the schema, in its order. */
export function actionVariants(schema: Record<string, unknown> = zozSchema): Variant[] {
  const defs = (schema.$defs ?? {}) as Record<
    string,
    {
      oneOf?: Array<{ $ref: string }>;
      properties?: Record<string, { const?: string; $ref?: string }>;
      required?: string[];
      description?: string;
    }
  >;
  return (defs.Action?.oneOf ?? []).map((ref) => {
    const def = defs[ref.$ref.split('/').pop()!]!;
    const v: Variant = {
      type: String(def.properties?.type?.const),
      properties: def.properties ?? {},
      required: def.required ?? [],
    };
    if (typeof def.description === 'string') v.description = def.description;
    return v;
  });
}

let cached: ActionCatalogueEntry[] | undefined;

export function supportedActions(): ActionCatalogueEntry[] {
  if (cached) return cached;
  cached = actionVariants()
    .filter((v) => !LEFT_OUT.has(v.type))
    .map((v) => {
      const fields = Object.keys(v.properties).filter((k) => k !== 'type' && k !== 'sourceRef');
      const isId = (k: string) => v.properties[k]?.$ref === ID_REF || k.endsWith('Id');
      const requiredFields = fields.filter((k) => v.required.includes(k));
      const optionalFields = fields.filter((k) => !v.required.includes(k));
      const fixed = Object.prototype.hasOwnProperty.call(ACTION_TABLE, v.type) ? ACTION_TABLE[v.type] : undefined;
      const entry = { type: v.type } as ActionCatalogueEntry;
      if (fixed) entry.category = fixed[0];
      Object.assign(entry, {
        description: fixed?.[1] ?? v.description ?? `Run ${v.type} action.`,
        requiredFields,
        optionalFields,
        requiredIds: requiredFields.filter(isId),
        optionalIds: optionalFields.filter(isId),
      });
      return entry;
    });
  return cached;
}
