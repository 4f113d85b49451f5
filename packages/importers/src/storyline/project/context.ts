// One import's state: findings, slides and what each slide's conversion knows.
import type { SourceRef } from '@dunmarrow/zoz';
import type { PackageReader } from '../../package/reader.js';
import type { OmissionAspect, OmissionReason } from '../../support/finding-types.js';

export type Json = Record<string, any>;

interface Finding {
  remapped?: boolean;
  reason: OmissionReason;
  aspect: OmissionAspect;
  path: string;
  message: string;
  sourceRef?: SourceRef;
}

export class Findings {
  readonly list: Finding[] = [];
  add(reason: OmissionReason, aspect: OmissionAspect, path: string, message: string, sourceRef?: SourceRef): void {
    if (this.list.some((f) => f.path === path && f.message === message && f.sourceRef?.id === sourceRef?.id)) return;
    this.list.push({ reason, aspect, path, message, ...(sourceRef ? { sourceRef } : {}) });
  }
}

export interface Ctx {
  reader: PackageReader;
  findings: Findings;
  files: Set<string>;
  objectGuids: Map<string, number>;
  layerGuids: Map<string, number>;
  /** media GUID → asset id */
  media: Map<string, { id: string; type: string }>;
  variablesByName: Map<string, string | null>;
  variables: Json[];
  canvas: { width: number; height: number };
  fontSizes: Array<Json>;
  theme?: Json;
  palettes: Map<string, Record<string, string>>;
  /** Layout and master roots by the layout's lower-cased internalG, for inherited backgrounds. */
  layouts?: Map<string, { layout: Element; master: Element }>;
  /** Per slide, filled while converting: objects and layers by native GUID. */
  current?: SlideInfo;
  slideInfos: SlideInfo[];
}

export interface SlideInfo {
  slide: Json;
  sld: Element;
  part: string;
  index: number;
  objects: Map<string, { obj: Json; el: Element }>;
  layers: Map<string, { layer: Json; el: Element }>;
}

export interface SlideCtx {
  palette?: Record<string, string>;
  part: string;
  path: string;
  slideRels: Map<string, string>;
  audio: Json[];
  inLayer: boolean;
  /** the slide's layout and master, for placeholders */
  chain?: { layout: Element; master: Element };
}
