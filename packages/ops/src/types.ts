// The change vocabulary of the course document.
import type { JsonValue } from './json';

export type TargetType =
  | 'document'
  | 'slide'
  | 'layer'
  | 'object'
  | 'trigger'
  | 'question'
  | 'quiz'
  | 'questionPool'
  | 'asset'
  | 'variable'
  | 'section'
  | 'actionGroup'
  | 'breakpoint';

export interface TargetRef {
  type: TargetType;
  id?: string;
  slideId?: string;
  layerId?: string;
}

export type PropPath = (string | number)[];

export interface SetOperation {
  kind: 'set';
  target: TargetRef;
  prop: PropPath;
  before?: JsonValue;
  after?: JsonValue;
  /** Inverse metadata: key order of the object before the property was deleted. */
  keyOrder?: string[];
}

export interface InsertOperation {
  kind: 'insert';
  target: TargetRef;
  prop: PropPath;
  index: number;
  value: JsonValue;
  /** Inverse metadata: omission records not to shift when the element is put back. */
  unshiftedOmissionIndices?: number[];
}

export interface RemoveOperation {
  kind: 'remove';
  target: TargetRef;
  prop: PropPath;
  index: number;
  value?: JsonValue;
}

export interface MoveOperation {
  kind: 'move';
  target: TargetRef;
  prop: PropPath;
  fromIndex: number;
  toIndex: number;
}

export type DocumentOperation = SetOperation | InsertOperation | RemoveOperation | MoveOperation;
