// Writes small .story archives from part texts for the project importer's tests.
import { buildZip } from '../helpers/zip.js';

export interface StorySlide {
  g?: string;
  name?: string;
  body?: string;
  attrs?: string;
  rels?: string;
}

export interface StoryFixture {
  rootAttrs?: string;
  props?: string;
  vars?: string;
  media?: string;
  scenes?: Array<{ g?: string; name?: string; slides: string[] }>;
  slides?: Record<string, StorySlide>;
  files?: Record<string, string | Uint8Array>;
  rels?: string;
  title?: string | null;
  omitRels?: boolean;
}

export const PNG_1x1 = Uint8Array.from(
  atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='),
  (c) => c.charCodeAt(0),
);

export const escapeXml = (s: string) =>
  s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

/** The parts of a project: story.xml, its relationships, one part per slide and extras. */
export function storyParts(f: StoryFixture = {}): Record<string, string | Uint8Array> {
  const slides = f.slides ?? { rId1: { g: 'slide-1', name: 'Welcome' } };
  const scenes = f.scenes ?? [{ g: 'scene-1', name: 'Scene A', slides: Object.keys(slides) }];
  const sceneXml = scenes
    .map(
      (s) =>
        `<scene${s.g ? ` g="${s.g}"` : ''}${s.name ? ` name="${s.name}"` : ''}><sldIdLst>${s.slides.map((r) => `<sldId>${r}</sldId>`).join('')}</sldIdLst></scene>`,
    )
    .join('');
  const story = `<?xml version="1.0" encoding="utf-8"?><story ${f.rootAttrs ?? 'g="course-1"'}><propLst>${f.props ?? '<prop id="15"><sz w="720" h="540"/></prop>'}</propLst><varLst>${f.vars ?? ''}</varLst>${f.media ?? ''}<sceneLst>${sceneXml}</sceneLst></story>`;
  const rels =
    f.rels ??
    `<Relationships>${Object.keys(slides)
      .map((r, i) => `<Relationship Id="${r}" Type="slide" Target="slides/slide${i + 1}.xml"/>`)
      .join('')}</Relationships>`;
  const parts: Record<string, string | Uint8Array> = { 'story/story.xml': story };
  if (!f.omitRels) parts['story/_rels/story.xml.rels'] = rels;
  Object.entries(slides).forEach(([, s], i) => {
    parts[`story/slides/slide${i + 1}.xml`] =
      `<sld${s.g ? ` g="${s.g}"` : ''}${s.name ? ` name="${s.name}"` : ''} ${s.attrs ?? ''}>${s.body ?? ''}</sld>`;
    if (s.rels) parts[`story/slides/_rels/slide${i + 1}.xml.rels`] = s.rels;
  });
  if (f.title !== null)
    parts['docProps/summary.xml'] = `<properties><title>${f.title ?? 'Fixture course'}</title></properties>`;
  return { ...parts, ...(f.files ?? {}) };
}

export function storyZip(f: StoryFixture = {}): Uint8Array {
  return buildZip(Object.entries(storyParts(f)).map(([name, data]) => ({ name, data })));
}

/** A rich-text document as the text child carries it (escaped inside the element). */
export function richText(blocks: Array<Array<{ text: string; attrs?: string }>>, blockAttrs = ''): string {
  const doc = `<Document>${blocks.map((b) => `<Block ${blockAttrs}>${b.map((s) => `<Span Text="${escapeXml(s.text)}" ${s.attrs ?? ''}/>`).join('')}</Block>`).join('')}</Document>`;
  return `<text>${escapeXml(doc)}</text>`;
}
