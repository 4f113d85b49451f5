// Narrow views of the course document as the player reads it. The document has
// been validated before it reaches the player, so these stay loose on purpose.

export type CourseDocument = {
  id?: string;
  title?: string;
  language?: string;
  textDirection?: string;
  slides: SlideDoc[];
  startSlideId?: string;
  sections?: Array<{ id: string; title?: string; slideIds?: string[]; collapsed?: boolean }>;
  canvas?: { width?: number; height?: number; layout?: string; breakpoints?: BreakpointDoc[] };
  variables?: VariableDoc[];
  actionGroups?: Array<{ id: string; actions: any[]; slideId?: string; exposedAs?: string }>;
  questions?: QuestionDoc[];
  master?: any;
  layouts?: any[];
  theme?: any;
  objectStyles?: any[];
  textStyles?: any[];
  assets?: AssetDoc[];
  player?: any;
  tracking?: any;
  source?: { format?: string; generator?: string; artifact?: string };
  [key: string]: any;
};

export type BreakpointDoc = {
  id: string;
  name?: string;
  minWidth: number;
  maxWidth?: number;
  canvasWidth?: number;
  canvasHeight?: number;
};

export type SlideDoc = {
  id: string;
  title?: string;
  kind?: string;
  layout?: string;
  canvas?: { width?: number; height?: number };
  questionId?: string;
  objects?: ObjectDoc[];
  layers?: any[];
  triggers?: TriggerDoc[];
  background?: any;
  [key: string]: any;
};

export type ObjectDoc = {
  id: string;
  type: string;
  name?: string;
  bounds?: { x: number; y: number; width: number; height: number };
  [key: string]: any;
};

export type VariableDoc = {
  id: string;
  name: string;
  type: string;
  kind: string;
  defaultValue?: unknown;
  random?: { min: number; max: number };
  [key: string]: any;
};

export type TriggerDoc = { id: string; name?: string; enabled?: boolean; event: any; actions: any[] };

export type QuestionDoc = { id: string; type: string; [key: string]: any };

export type AssetDoc = { id: string; type?: string; uri?: string; width?: number; height?: number; [key: string]: any };
