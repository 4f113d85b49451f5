// Builds small presentation packages part by part, so each test can change the XML it needs.
import { buildZip } from '../helpers/zip.js';

export const NS =
  'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"';
const REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';

export interface DeckSlide {
  /** Shapes inside spTree. */
  shapes?: string;
  /** Extra children of p:sld after cSld (transition, timing, ...). */
  after?: string;
  /** Attributes of p:sld. */
  attrs?: string;
  /** Extra relationships: [id, type, target, external?]. */
  rels?: Array<[string, string, string, boolean?]>;
  bg?: string;
  clrMapOvr?: string;
  notes?: string;
  layout?: number;
}

export interface DeckOptions {
  slides: DeckSlide[];
  /** Scheme colours per theme (one theme per master); default one theme. */
  themes?: Array<Record<string, string>>;
  layoutShapes?: string;
  masterShapes?: string;
  files?: Record<string, string | Uint8Array>;
  contentType?: string;
  presentationExtra?: string;
  sldSz?: string;
  title?: string;
  /** Which master (by index) each layout uses; default one layout per theme. */
  omitContentTypes?: boolean;
}

const DEFAULT_SCHEME: Record<string, string> = {
  dk1: '000000',
  lt1: 'FFFFFF',
  dk2: '44546A',
  lt2: 'E7E6E6',
  accent1: '4472C4',
  accent2: 'ED7D31',
  accent3: 'A5A5A5',
  accent4: 'FFC000',
  accent5: '5B9BD5',
  accent6: '70AD47',
  hlink: '0563C1',
  folHlink: '954F72',
};

function rels(list: Array<[string, string, string, boolean?]>): string {
  return `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${list
    .map(
      ([id, type, target, ext]) =>
        `<Relationship Id="${id}" Type="${REL}/${type}" Target="${target}"${ext ? ' TargetMode="External"' : ''}/>`,
    )
    .join('')}</Relationships>`;
}

export function deckFiles(options: DeckOptions): Record<string, string | Uint8Array> {
  const themes = options.themes ?? [DEFAULT_SCHEME];
  const files: Record<string, string | Uint8Array> = {};
  const overrides: string[] = [];
  overrides.push(
    `<Override PartName="/ppt/presentation.xml" ContentType="${options.contentType ?? 'application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml'}"/>`,
  );
  files['_rels/.rels'] = rels([
    ['rId1', 'officeDocument', 'ppt/presentation.xml'],
    ['rId2', 'metadata/core-properties', 'docProps/core.xml'],
  ]);
  if (options.title !== undefined) {
    files['docProps/core.xml'] =
      `<?xml version="1.0"?><cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>${options.title}</dc:title></cp:coreProperties>`;
  }
  const presRels: Array<[string, string, string, boolean?]> = [];
  themes.forEach((scheme, t) => {
    const n = t + 1;
    const full = { ...DEFAULT_SCHEME, ...scheme };
    files[`ppt/theme/theme${n}.xml`] =
      `<?xml version="1.0"?><a:theme ${NS} name="Theme ${n}"><a:themeElements><a:clrScheme name="S${n}">${Object.entries(
        full,
      )
        .map(([k, v]) => `<a:${k}><a:srgbClr val="${v}"/></a:${k}>`)
        .join(
          '',
        )}</a:clrScheme><a:fontScheme name="F"><a:majorFont><a:latin typeface="Calibri Light"/></a:majorFont><a:minorFont><a:latin typeface="Calibri"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>`;
    files[`ppt/slideMasters/slideMaster${n}.xml`] =
      `<?xml version="1.0"?><p:sldMaster ${NS}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id="2" name="Title"/><p:cNvSpPr/><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x="838200" y="365125"/><a:ext cx="10515600" cy="1325563"/></a:xfrm></p:spPr></p:sp>${options.masterShapes ?? ''}</p:spTree></p:cSld><p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/></p:sldMaster>`;
    files[`ppt/slideMasters/_rels/slideMaster${n}.xml.rels`] = rels([['rId1', 'theme', `../theme/theme${n}.xml`]]);
    files[`ppt/slideLayouts/slideLayout${n}.xml`] =
      `<?xml version="1.0"?><p:sldLayout ${NS}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id="3" name="Body"/><p:cNvSpPr/><p:nvPr><p:ph idx="1"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x="952500" y="1905000"/><a:ext cx="9525000" cy="4762500"/></a:xfrm></p:spPr></p:sp>${options.layoutShapes ?? ''}</p:spTree></p:cSld></p:sldLayout>`;
    files[`ppt/slideLayouts/_rels/slideLayout${n}.xml.rels`] = rels([
      ['rId1', 'slideMaster', `../slideMasters/slideMaster${n}.xml`],
    ]);
    presRels.push([`rIdM${n}`, 'slideMaster', `slideMasters/slideMaster${n}.xml`]);
  });
  const sldIds: string[] = [];
  options.slides.forEach((s, i) => {
    const n = i + 1;
    presRels.push([`rIdS${n}`, 'slide', `slides/slide${n}.xml`]);
    sldIds.push(`<p:sldId id="${255 + n}" r:id="rIdS${n}"/>`);
    files[`ppt/slides/slide${n}.xml`] =
      `<?xml version="1.0" encoding="UTF-8"?><p:sld ${NS}${s.attrs ? ` ${s.attrs}` : ''}><p:cSld>${s.bg ?? ''}<p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>${s.shapes ?? ''}</p:spTree></p:cSld>${s.clrMapOvr ?? '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>'}${s.after ?? ''}</p:sld>`;
    const slideRels: Array<[string, string, string, boolean?]> = [
      ['rIdL', 'slideLayout', `../slideLayouts/slideLayout${(s.layout ?? 0) + 1}.xml`],
      ...(s.rels ?? []),
    ];
    if (s.notes !== undefined) {
      files[`ppt/notesSlides/notesSlide${n}.xml`] =
        `<?xml version="1.0"?><p:notes ${NS}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id="2" name="Notes"/><p:cNvSpPr/><p:nvPr><p:ph type="body" idx="1"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang="en-US"/><a:t>${s.notes}</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:notes>`;
      slideRels.push(['rIdN', 'notesSlide', `../notesSlides/notesSlide${n}.xml`]);
    }
    files[`ppt/slides/_rels/slide${n}.xml.rels`] = rels(slideRels);
    overrides.push(
      `<Override PartName="/ppt/slides/slide${n}.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>`,
    );
  });
  files['ppt/presentation.xml'] =
    `<?xml version="1.0" encoding="UTF-8"?><p:presentation ${NS}><p:sldMasterIdLst>${themes.map((_, t) => `<p:sldMasterId id="${2147483648 + t}" r:id="rIdM${t + 1}"/>`).join('')}</p:sldMasterIdLst><p:sldIdLst>${sldIds.join('')}</p:sldIdLst>${options.sldSz ?? '<p:sldSz cx="12192000" cy="6858000"/>'}<p:notesSz cx="6858000" cy="9144000"/>${options.presentationExtra ?? ''}</p:presentation>`;
  files['ppt/_rels/presentation.xml.rels'] = rels(presRels);
  if (!options.omitContentTypes) {
    files['[Content_Types].xml'] =
      `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>${overrides.join('')}</Types>`;
  }
  return { ...files, ...(options.files ?? {}) };
}

export function buildDeck(options: DeckOptions): Uint8Array {
  const files = deckFiles(options);
  return buildZip(Object.entries(files).map(([name, data]) => ({ name, data })));
}

export function sp(
  id: number,
  body: string,
  opts: { name?: string; ph?: string; xfrm?: string | null; spPr?: string } = {},
): string {
  const xfrm =
    opts.xfrm === null
      ? ''
      : (opts.xfrm ?? '<a:xfrm><a:off x="952500" y="952500"/><a:ext cx="1905000" cy="952500"/></a:xfrm>');
  return `<p:sp><p:nvSpPr><p:cNvPr id="${id}" name="${opts.name ?? `Shape ${id}`}"/><p:cNvSpPr/><p:nvPr>${opts.ph ?? ''}</p:nvPr></p:nvSpPr><p:spPr>${xfrm}${opts.spPr ?? ''}</p:spPr>${body}</p:sp>`;
}

export function txBody(paragraphs: string, bodyPr = '<a:bodyPr/>'): string {
  return `<p:txBody>${bodyPr}<a:lstStyle/>${paragraphs}</p:txBody>`;
}

export function run(text: string, rPr = '<a:rPr lang="en-US" sz="1800"/>'): string {
  return `<a:r>${rPr}<a:t>${text}</a:t></a:r>`;
}

/** A 1x1 PNG. */
export const PNG = Uint8Array.from(
  atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='),
  (c) => c.charCodeAt(0),
);
