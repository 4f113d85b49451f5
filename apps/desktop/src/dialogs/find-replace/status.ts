// The find and replace dialog's status sentence and the rule that any input change drops the preview.

export interface FindPlace {
  key: string;
  locationLabel: string;
  change: { count: number; before: string; after: string };
}

export interface FindPreview {
  find: string;
  places: FindPlace[];
  totalCount: number;
  skippedCount: number;
  warnings: string[];
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export const matches = (n: number) => plural(n, 'match', 'matches');
export const places = (n: number) => plural(n, 'place', 'places');

export function findStatus(preview: FindPreview | undefined, ticked: ReadonlySet<string>, done?: string): string {
  if (done) return done;
  if (!preview) return 'Enter search text and activate Preview matches.';
  const skipped = preview.skippedCount;
  if (preview.places.length === 0) {
    const note = skipped > 0 ? ` (${matches(skipped)} skipped)` : '';
    return `No matches found for "${preview.find}"${note}.`;
  }
  const chosen = preview.places.filter((p) => ticked.has(p.key));
  const chosenMatches = chosen.reduce((s, p) => s + p.change.count, 0);
  const skipNote = skipped > 0 ? ` (${skipped} skipped across variable runs)` : '';
  return (
    `Found ${matches(preview.totalCount)} across ${places(preview.places.length)}; ` +
    `${chosen.length} of ${preview.places.length} (${matches(chosenMatches)}) selected for replacement${skipNote}.`
  );
}

export function replacedText(totalMatches: number, selectedCount: number): string {
  return `Replaced ${matches(totalMatches)} across ${places(selectedCount)}.`;
}

export interface FindInputs {
  find: string;
  replace: string;
  scope: FindScope;
  matchCase: boolean;
  wholeWord: boolean;
}

export type FindScope = 'all' | 'objects' | 'blocks' | 'questions' | 'slide_titles';

export const SCOPES: ReadonlyArray<[FindScope, string]> = [
  ['all', 'All text'],
  ['objects', 'Slide and layer objects'],
  ['blocks', 'Content blocks'],
  ['questions', 'Questions and choices'],
  ['slide_titles', 'Slide titles'],
];

export function canPreview(inputs: FindInputs, hasCourse: boolean, readOnly: boolean): boolean {
  return hasCourse && !readOnly && inputs.find !== '';
}

export function canReplace(
  preview: FindPreview | undefined,
  ticked: ReadonlySet<string>,
  hasCourse: boolean,
  readOnly: boolean,
) {
  return preview !== undefined && preview.places.some((p) => ticked.has(p.key)) && hasCourse && !readOnly;
}
