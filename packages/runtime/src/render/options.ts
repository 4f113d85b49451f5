import type { CourseDocument, ObjectDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';

export interface StateControllerView {
  get(objectId: string): any;
  selected?(objectId: string, checked: boolean): void;
  name(objectId: string): string | null;
  drives(objectId: string): boolean;
  gesture(objectId: string, kind: string): void;
  subscribe(objectId: string, cb: () => void): () => void;
  allow(input: any): boolean;
}

export interface VisibilityView {
  bind(objectId: string, frame: HTMLElement): () => void;
  batch<T>(run: () => T): T;
  refresh(): void;
}

/** The one options record every renderer receives; nested renderers pass it on with changes. */
export interface RenderOptions {
  doc: CourseDocument;
  resolver: ProfileResolver;
  ownerDocument: Document;
  slideId?: string;
  currentSlideId?: () => string | null;
  groupScope?: string;
  widgetScope?: string;
  excludeFocus?: boolean;
  /** Drawn to be looked at, not played (the editor's stage): objects bind no pointer, focus or key listeners. */
  withoutObjectEvents?: boolean;
  assets?: ((asset: any) => string | null | Promise<string | null>) | null;
  emit?: (event: { type: string; [key: string]: unknown }) => void;
  states?: StateControllerView | null;
  visibility?: VisibilityView | null;
  scriptOverrides?: any;
  getBreakpoint?: () => any;
  activationEvents?: (objectId: string) => Set<string> | undefined;
  allowGesture?: (objectId: string) => boolean;
  onObjectEvent?: (input: any) => void;
  onStateGesture?: () => void;
  onInputValueChanged?: (objectId: string, variableId: string | undefined, value: unknown, type: string) => void;
  onInputLostFocus?: (objectId: string) => void;
  onMediaEnded?: (objectId: string) => void;
  onNavigate?: (slideId: string) => void;
  onOpenUrl?: (url: string, newWindow: boolean) => void;
  onDownload?: (assetId: string) => void;
  onObjectCreated?: (object: ObjectDoc, frame: HTMLElement) => (() => void) | void;
  onObjectDisposed?: (objectId: string) => void;
  onContinueGate?: () => void;
  renderInteraction?: (object: ObjectDoc, excludeFocus: boolean) => HTMLElement | null | undefined;
  renderInput?: (object: ObjectDoc, options: RenderOptions) => HTMLElement;
  resolveVariable?: (variableId: string) => string;
  getVariable?: (variableId: string) => unknown;
  fontAliases?: Map<string, string>;
  /** Text options. */
  theme?: any;
  textStyles?: any[];
  skipAutoFit?: boolean;
  /** Shape options. */
  target?: HTMLElement;
  preserveText?: boolean;
  pathBox?: { x: number; y: number; width: number; height: number };
  isActive?: () => boolean;
  /** Draws content blocks (widget panels of blocks); the block renderer hands itself on, the session sets it. */
  blockRenderer?: (
    blocks: any[],
    options: RenderOptions & { inWidgetPanel?: boolean },
  ) => { frames: HTMLElement[]; media: unknown[]; dispose: () => void };
  /** Draws a picture, sound or video; the session supplies one wired to its media controller. */
  media?: (object: ObjectDoc, options: RenderOptions) => MediaHandle;
}

export const CLASS_PREFIX = 'dm-';

/** A rendered video or audio object: its element and what the media controller asks of it. */
export interface MediaHandle {
  element: HTMLElement;
  media: HTMLMediaElement | null;
  readonly ready: boolean;
  silentAutoplayOnly: boolean;
  play(): Promise<void>;
  pause(): void;
  stop(): void;
  resize(bounds: { width: number; height: number } | undefined): void;
  reportPlaybackError(message: string): void;
  dispose(): void;
}
