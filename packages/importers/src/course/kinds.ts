export type CourseKind =
  'story' | 'cptx' | 'cpt' | 'pptx' | 'storyline-published' | 'captivate-published' | 'rise-published' | 'unknown';

export const KIND_PHRASES: Record<Exclude<CourseKind, 'unknown'>, string> = {
  story: 'a Storyline project (.story)',
  cptx: 'a Captivate Classic project (.cptx)',
  cpt: 'a Captivate project (.cpt)',
  pptx: 'a PowerPoint presentation (.pptx)',
  'storyline-published': 'a published Storyline package',
  'captivate-published': 'a published Captivate package',
  'rise-published': 'a published Rise package',
};

export const EXTENSION_KINDS: Record<string, CourseKind> = {
  '.story': 'story',
  '.cptx': 'cptx',
  '.cpt': 'cpt',
  '.pptx': 'pptx',
};

export function lastSegment(fileName: string): string {
  return fileName.replace(/\\/g, '/').split('/').pop() ?? '';
}

/** The extension from the last "." of the last segment, when that "." is not its first character. */
export function fileExtension(fileName: string): string | undefined {
  const segment = lastSegment(fileName);
  const dot = segment.lastIndexOf('.');
  return dot > 0 ? segment.slice(dot).toLowerCase() : undefined;
}

export const OUT_OF_SCOPE_TOOLS = ['lectora', 'ispring', 'gomo'] as const;

export function formatLabel(
  kind: CourseKind,
  detail: { courseFormat?: string; detectedToolLabel?: string; detectedTool?: string },
): string {
  const published = (name: string) => (detail.courseFormat ? `${name} (${detail.courseFormat})` : name);
  switch (kind) {
    case 'story':
      return 'Articulate Storyline (.story source project)';
    case 'cptx':
      return 'Adobe Captivate Classic (.cptx source project)';
    case 'cpt':
      return 'Adobe Captivate (.cpt source project)';
    case 'pptx':
      return 'Microsoft PowerPoint presentation (.pptx)';
    case 'storyline-published':
      return published('Articulate Storyline published package');
    case 'captivate-published':
      return published('Adobe Captivate published package');
    case 'rise-published':
      return published('Articulate Rise published package');
    default:
      return `Unrecognized package (${detail.detectedToolLabel ?? detail.detectedTool ?? 'unknown'})`;
  }
}
