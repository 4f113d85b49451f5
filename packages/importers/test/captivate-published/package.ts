// Hand-written published Captivate packages: a project.txt and a content script in the shape the
// publisher writes (version 11 `CPM.js` or newer `project.js`).
export interface PackageOptions {
  version?: string;
  /** Which script files the package holds. */
  scripts?: Array<'CPM.js' | 'project.js'>;
  script?: string;
  project?: Record<string, unknown> | string;
  files?: Record<string, string | Uint8Array>;
  slides?: string[];
  contentReporting?: Record<string, unknown>;
  width?: number;
  height?: number;
}

export function projectTxt(options: PackageOptions): string {
  if (typeof options.project === 'string') return options.project;
  const slides = options.slides ?? ['Slide1', 'Slide2'];
  return JSON.stringify({
    metadata: {
      generator: 'Captivate',
      generatorVersion: options.version ?? '11.5.5',
      title: 'Sample',
      width: options.width ?? 1024,
      height: options.height ?? 627,
      launchFile: 'index.html',
    },
    contentStructure: [{ class: 'project', title: 'Sample course', children: slides }],
    contentReporting: options.contentReporting ?? { CCCriteria: 'launch_content' },
    toc: slides.map((id, i) => ({ id, title: `Page ${i + 1}` })),
    ...(typeof options.project === 'object' ? options.project : {}),
  });
}

export function captivateFiles(options: PackageOptions = {}): Record<string, string | Uint8Array> {
  const scripts = options.scripts ?? ['CPM.js'];
  const files: Record<string, string | Uint8Array> = {
    'index.html': '<html><head><script src="assets/js/CPXHRLoader.js"></script></head><body></body></html>',
    'project.txt': projectTxt(options),
    'assets/js/CPXHRLoader.js': '// loader',
  };
  for (const s of scripts) files[`assets/js/${s}`] = options.script ?? '';
  return { ...files, ...(options.files ?? {}) };
}

/** A version-11 item: its object (with `mdi`) and its coordinate record. */
export function v11Item(id: string, fields: string, coords: string): string {
  return `${id}:{type:${fields.match(/^type:(\d+)/)?.[1] ?? ''}${fields.replace(/^type:\d+/, '')},mdi:'${id}c'},${id}c:{b:${coords}}`;
}

export function cpm(body: string): string {
  return `(function(){ cp.CPProjInit = function(){}; cp.D = cp.model.data = {pref:{acc:1},${body},project:{fps:30,w:1024,h:627}}; })();`;
}

/** A newer radio item with its options and option scripts. */
export const radio = (key: string, slide: string, options: string, scripts: string[]) =>
  `${key}: {\n  name: '${key}',\n  type: 1,\n  tag: 'slide-item-radio',\n  apsn: '${slide}',\n  widgetProps: '{"options":${options}}',\n  parentGroup: '',\n  ${scripts
    .map((s, i) => `os${i}: '${s}'`)
    .join(',\n  ')}\n}`;

/** A newer script: a heading and one radio question on Slide10. */
export function newerScript(options: string, scripts: string[]): string {
  return `cp.model.data = {\n Slide10: { lb: 'Quiz page', si: [{ n: 'Heading_1', t: 19 }, { n: 'Radio_1', t: 1 }] },\n Heading_1: { type: 19, tag: 'heading-1', mdi: 'Heading_1c', apsn: 'Slide10', text: '{"blocks":[{"text":"Pick the colour","inlineStyleRanges":[{"style":"fontSize:32"}]}]}' },\n ${radio('Radio_1', 'Slide10', options, scripts)},\n usedFonts: { usedFonts: '["Lato", "Lato", " Open Sans "]' }\n};`;
}

/** An option script awarding points to var7. */
export const award = (n: number) => `cp.assignVariable(\\\\"var7\\\\", \\\\"${n}\\\\", \\\\"${n}\\\\");`;
