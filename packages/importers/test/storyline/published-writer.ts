// Writes small published Storyline packages: payload scripts in the player's globalProvideData form.
import { buildZip } from '../helpers/zip.js';

/** A payload file as the player loads it; backslashes and quotes escaped inside the single-quoted argument. */
export function provideData(type: string, value: unknown): string {
  const json = JSON.stringify(value).replace(/\\/g, '\\\\').replace(/'/g, "\\'");
  return `window.globalProvideData('${type}', '${json}');`;
}

export interface PublishedFixture {
  data?: unknown;
  slides?: Record<string, unknown>;
  files?: Record<string, string | Uint8Array>;
  omitData?: boolean;
  meta?: string | null;
}

export function publishedParts(f: PublishedFixture = {}): Record<string, string | Uint8Array> {
  const parts: Record<string, string | Uint8Array> = {
    'story.html':
      '<html><head><script src="html5/lib/scripts/bootstrapper.min.js"></script></head><body></body></html>',
    'html5/lib/scripts/bootstrapper.min.js': 'window.globalProvideData = function(){};',
  };
  if (f.meta !== null) {
    parts['meta.xml'] =
      f.meta ??
      '<meta><application name="Articulate Storyline" version="3.90.1"/><project title="Published fixture" id="proj-1"><application name="Articulate Storyline" version="3.90.1"/></project></meta>';
  }
  if (!f.omitData) parts['html5/data/js/data.js'] = provideData('data', f.data ?? { scenes: [] });
  for (const [id, payload] of Object.entries(f.slides ?? {}))
    parts[`html5/data/js/${id}.js`] = provideData('slide', payload);
  return { ...parts, ...(f.files ?? {}) };
}

export function publishedZip(f: PublishedFixture = {}): Uint8Array {
  return buildZip(Object.entries(publishedParts(f)).map(([name, data]) => ({ name, data })));
}

/** One text run as the slide payloads carry it. */
export function textLib(objectId: string, text: string, style: Record<string, unknown> = {}): unknown[] {
  return [
    {
      kind: 'textdata',
      linkId: `txt__default_${objectId}`,
      vartext: { blocks: [{ spans: [{ text, style }], style: { justification: 'left' } }] },
    },
  ];
}
