// The course checks the builder needs from the document model. The full
// validation (schema and semantic rules) comes from @dunmarrow/zoz; where that
// build does not offer it yet, the document is held to the schema alone.
import * as zoz from '@dunmarrow/zoz';
import Ajv2020 from 'ajv/dist/2020';
import addFormats from 'ajv-formats';
import type { PublishDocument } from '../types';

type Validate = (doc: unknown) => { valid: boolean };
type ScriptCheck = (doc: unknown) => Array<{ path: string; message: string }>;

const model = zoz as unknown as { validateCourseDocument?: Validate; findUnknownScriptObjects?: ScriptCheck };

let schemaOnly: ((doc: unknown) => boolean) | null = null;

function schemaValid(doc: unknown): boolean {
  if (!schemaOnly) {
    const ajv = new Ajv2020({ strict: false, allErrors: false, validateFormats: true });
    addFormats(ajv);
    schemaOnly = ajv.compile(zoz.zozSchema as object) as (doc: unknown) => boolean;
  }
  return schemaOnly(doc);
}

export function courseIsValid(doc: PublishDocument): boolean {
  if (typeof model.validateCourseDocument === 'function') return model.validateCourseDocument(doc)?.valid === true;
  return schemaValid(doc);
}

export function unknownScriptObjects(doc: PublishDocument): Array<{ path: string; message: string }> {
  return typeof model.findUnknownScriptObjects === 'function' ? model.findUnknownScriptObjects(doc) : [];
}
