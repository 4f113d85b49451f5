// The fixed texts of the publish dialog: destinations, formats and statuses.
import type { PublishStandard } from '@dunmarrow/publisher';

export const PUBLISH_DESTINATIONS = [
  { id: 'lms', title: 'Your LMS', description: 'Download a package to upload to your learning platform.' },
  { id: 'web', title: 'Website', description: 'Download web files that run from any web server, without an LMS.' },
  { id: 'kvw', title: 'Kestrova', description: 'Send to reviewers and collect comments on each slide.' },
] as const;

export const PUBLISH_STANDARD_CHOICES = [
  {
    id: 'scorm12',
    label: 'SCORM 1.2',
    guidance: 'Most LMSs accept it. Choose this if you are not sure.',
    badge: 'Recommended',
    needsActivityId: false,
  },
  {
    id: 'scorm2004',
    label: 'SCORM 2004 4th Edition',
    guidance: 'Reports completion and pass or fail separately, if your LMS supports SCORM 2004.',
    needsActivityId: false,
  },
  {
    id: 'xapi',
    label: 'xAPI (Tin Can)',
    guidance: 'Sends detailed activity to a Learning Record Store (LRS). Needs an Activity ID.',
    needsActivityId: true,
  },
  {
    id: 'cmi5',
    label: 'cmi5',
    guidance: 'xAPI with LMS launch rules, for an LMS that lists cmi5 support. Needs an Activity ID.',
    needsActivityId: true,
  },
] as const;

export type Destination = (typeof PUBLISH_DESTINATIONS)[number]['id'];
export type LmsChoice = (typeof PUBLISH_STANDARD_CHOICES)[number]['id'];

export const WEB_NOTE =
  "The web package plays in any modern browser from a web server or shared folder. It does not report completion or scores to an LMS; each learner's place is kept in their own browser.";

export function standardLabel(standard: PublishStandard): string {
  switch (standard) {
    case 'web':
      return 'Web';
    case 'scorm2004':
      return 'SCORM 2004 4th Edition';
    case 'xapi':
      return 'xAPI';
    case 'cmi5':
      return 'cmi5';
    default:
      return 'SCORM 1.2';
  }
}

export function okStatus(standard: PublishStandard): string {
  if (standard === 'web') return 'Validated package; not yet run on a web server';
  if (standard === 'xapi') return 'Validated package; not yet run in an LRS or LMS';
  if (standard === 'cmi5') return 'Validated package; not yet run in a cmi5 LMS';
  return 'Validated package; not yet run in an LMS';
}

/** Bytes as B, KB with one decimal, or MB with two, on 1,024 steps. */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(2)} MB`;
}
