// What the render and scan pages share: the embedded course data, asset addresses, and the two
// ways back to the renderer (the title, and one message).
export interface RenderData {
  mode: 'render' | 'scan' | 'samples' | 'play';
  document: { slides: Array<{ id?: unknown }> };
  /** The slide to show; for a scan, null means every slide. */
  slideId: string | null;
  /** project-relative asset path -> data: URL */
  assets: Record<string, string>;
  /** play_slide: the course seconds to play and the objects to click afterwards. */
  play?: { seconds: number; click: string[] };
}

export const READY = 'pelmar-render:ready';
export const FAILED = 'pelmar-render:failed';

export function readData(): RenderData {
  return JSON.parse(document.getElementById('pelmar-course')?.textContent ?? '') as RenderData;
}

/** The course with its scripts off, as the editor's own player plays it. */
export function withoutScripts<T extends object>(doc: T): T {
  const player = (doc as { player?: object }).player ?? {};
  return { ...doc, player: { ...player, runCourseJavaScript: false } };
}

export function assetUrl(data: RenderData, asset: unknown): string | null {
  const uri = (asset as { uri?: unknown } | null)?.uri;
  return typeof uri === 'string' && Object.hasOwn(data.assets, uri) ? data.assets[uri]! : null;
}

export function post(message: unknown): void {
  const handler = (
    window as unknown as { webkit?: { messageHandlers?: Record<string, { postMessage(m: string): void }> } }
  ).webkit?.messageHandlers?.pelmar;
  if (!handler) throw new Error('The renderer does not listen.');
  handler.postMessage(JSON.stringify(message));
}

// The reason rides on the title so the renderer can write it to its diagnostics.
export function failWith(error: unknown): void {
  document.title = `${FAILED} ${error instanceof Error ? error.message : String(error)}`.slice(0, 500);
}
