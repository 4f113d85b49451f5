// The course the player preview runs: every slide empty except a heading and a captioned sound on the
// start slide, the player settings without scripts or vendor data, and only the files the player shows.
import { deepCopy, type JsonObject } from '@dunmarrow/ops';

export const HEADING_ID = 'dm-player-preview-heading';
export const CAPTION_ID = 'dm-player-preview-caption-sample';
export const SOUND_ID = 'dm-player-preview-sound';
export const SAMPLE_ASSET = 'dm-player-preview-sample-sound';
export const SAMPLE_URI = 'preview/sample-sound.mp3';
export const CAPTION_TEXT = 'Captions look like this.';

const list = (v: unknown): JsonObject[] =>
  Array.isArray(v) ? (v as JsonObject[]).filter((x) => x && typeof x === 'object') : [];
const num = (v: unknown) => (typeof v === 'number' && v > 0 ? v : undefined);

function stripVendor(value: unknown, depth = 0): unknown {
  if (depth > 50 || value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) return value.map((v) => stripVendor(v, depth + 1));
  const out: JsonObject = {};
  for (const [k, v] of Object.entries(value as JsonObject))
    if (k !== 'vendorExtensions') out[k] = stripVendor(v, depth + 1) as never;
  return out;
}

/** The image asset ids the player itself shows: logo, cover photo and resource files. */
export function playerAssetIds(player: JsonObject): Set<string> {
  const ids = new Set<string>();
  const logo = (player.logo ?? {}) as JsonObject;
  if (typeof logo.assetId === 'string') ids.add(logo.assetId);
  if (typeof player.coverImageAssetId === 'string') ids.add(player.coverImageAssetId);
  for (const r of list(player.resources)) if (typeof r.assetId === 'string') ids.add(r.assetId);
  return ids;
}

export function previewCourse(doc: JsonObject): JsonObject {
  const canvas = (doc.canvas ?? {}) as JsonObject;
  const width = num(canvas.width) ?? 1280;
  const height = num(canvas.height) ?? 720;
  const slides = list(doc.slides);
  const startId =
    typeof doc.startSlideId === 'string' && slides.some((s) => s.id === doc.startSlideId)
      ? doc.startSlideId
      : String(slides[0]?.id ?? 'dm-player-preview-slide');
  const dark1 = ((doc.theme as JsonObject | undefined)?.colors as JsonObject | undefined)?.dark1;
  const headingColour = typeof dark1 === 'string' ? dark1 : '#1f2937';
  const source = slides.length > 0 ? slides : [{ id: startId }];
  const previewSlides = source.map((s, i) => {
    const slide: JsonObject = { id: String(s.id), kind: 'content', layout: 'fixed', objects: [] };
    if (typeof s.title === 'string') slide.title = s.title;
    if (s.menu && typeof s.menu === 'object') slide.menu = deepCopy(s.menu as JsonObject);
    if (slide.id !== startId) return slide;
    const title = typeof s.title === 'string' && s.title.trim() !== '' ? s.title : `Slide ${i + 1}`;
    slide.objects = [
      {
        id: HEADING_ID,
        type: 'text',
        bounds: { x: width * 0.1, y: height * 0.4, width: width * 0.8, height: height * 0.2 },
        text: {
          plain: title,
          paragraphs: [
            { align: 'center', runs: [{ text: title, style: { fontSizePt: 36, bold: true, color: headingColour } }] },
          ],
        },
        accessibility: { role: 'heading', headingLevel: 1 },
      },
      {
        id: CAPTION_ID,
        type: 'audio',
        bounds: { x: 0, y: 0, width: 1, height: 1 },
        opacity: 0,
        media: {
          assetId: SAMPLE_ASSET,
          captions: { cues: [{ id: 'dm-player-preview-cue', startSeconds: 0, endSeconds: 60, text: CAPTION_TEXT }] },
        },
      },
    ];
    slide.durationSeconds = 60;
    slide.advance = 'user';
    slide.audio = [{ id: SOUND_ID, assetId: SAMPLE_ASSET }];
    return slide;
  });
  const player = stripVendor(deepCopy((doc.player ?? {}) as JsonObject)) as JsonObject;
  // Course scripts never run in the editor page.
  delete player.scripts;
  const used = playerAssetIds(player);
  const assets = list(doc.assets)
    .filter((a) => used.has(String(a.id)))
    .map((a) => stripVendor(deepCopy(a)) as JsonObject);
  assets.push({ id: SAMPLE_ASSET, type: 'audio', uri: SAMPLE_URI });
  const out: JsonObject = {
    schemaVersion: String(doc.schemaVersion ?? '0.1.0'),
    id: String(doc.id ?? 'dm-player-preview'),
    title: String(doc.title ?? ''),
    source: deepCopy((doc.source ?? { format: 'native', artifact: 'sourceProject' }) as JsonObject),
    canvas: { layout: 'fixed', width, height },
    slides: previewSlides,
    player,
    assets,
    startSlideId: startId,
  };
  for (const key of ['language', 'textDirection'] as const) if (doc[key] !== undefined) out[key] = deepCopy(doc[key]!);
  if (doc.theme) out.theme = stripVendor(deepCopy(doc.theme as JsonObject)) as JsonObject;
  if (Array.isArray(doc.sections))
    out.sections = list(doc.sections).map((s) => ({
      id: s.id,
      ...(s.title !== undefined ? { title: s.title } : {}),
      ...(Array.isArray(s.slideIds) ? { slideIds: deepCopy(s.slideIds as never) } : {}),
    })) as never;
  return out;
}
