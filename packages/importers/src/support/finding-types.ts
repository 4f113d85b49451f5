export const OMISSION_REASONS = [
  'unsupported',
  'unmapped',
  'ambiguous',
  'unverified',
  'invalidSource',
  'lossy',
] as const;
export const OMISSION_ASPECTS = [
  'content',
  'structure',
  'layout',
  'styling',
  'interactions',
  'states',
  'variables',
  'assessment',
  'media',
  'tracking',
] as const;

export type OmissionReason = (typeof OMISSION_REASONS)[number];
export type OmissionAspect = (typeof OMISSION_ASPECTS)[number];
