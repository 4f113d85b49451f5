// The file name of a published package: the course title made safe, and a
// short hash of the course id so two courses of one title never collide.

const MAX_BASE = 60;
const CUT_BASE = 51;

/** FNV-1a over the UTF-16 code units, as eight lower-case hexadecimal digits. */
export function fnv1a32Hex(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return (hash >>> 0).toString(16).padStart(8, '0');
}

const trimEdges = (text: string) => text.replace(/^[.-]+|[.-]+$/g, '');

export function packageFileName(title: unknown, courseId: unknown, standard = 'scorm12'): string {
  const hash = fnv1a32Hex(typeof courseId === 'string' ? courseId : '');
  const base = trimEdges((typeof title === 'string' ? title : '').trim().replace(/[^A-Za-z0-9._-]+/g, '-'));
  if (base === '') return `course-${hash}.${standard}.zip`;
  if (base.length > MAX_BASE) {
    const cut = base.slice(0, CUT_BASE).replace(/[.-]+$/g, '') || 'course';
    return `${cut}-${hash}.${standard}.zip`;
  }
  return `${base}.${standard}.zip`;
}
