// Small builders that keep the schema text readable. Everything here returns
// plain JSON Schema 2020-12 fragments; the schema is written once in
// definitions.mjs and everything else (types, validators, the exported JSON
// text) is generated from it.

export const ref = (name) => ({ $ref: `#/$defs/${name}` });
export const STR = { type: 'string' };
export const STR1 = { type: 'string', minLength: 1 };
export const BOOL = { type: 'boolean' };
export const NUM = { type: 'number' };
export const NUM0 = { type: 'number', minimum: 0 };
export const NUMPOS = { type: 'number', exclusiveMinimum: 0 };
export const URIREF = { type: 'string', format: 'uri-reference' };
export const URI = { type: 'string', format: 'uri' };
export const DATETIME = { type: 'string', format: 'date-time' };
export const SCALAR = { type: ['string', 'number', 'boolean'] };
export const ID = ref('Id');
export const SR = ref('SourceRef');
export const VE = ref('VendorExtensions');
export const SECONDS = ref('Seconds');
export const FRACTION = ref('Fraction');
export const COLORVALUE = ref('ColorValue');

export const int = (minimum, maximum) => {
  const s = { type: 'integer' };
  if (minimum !== undefined) s.minimum = minimum;
  if (maximum !== undefined) s.maximum = maximum;
  return s;
};
export const oneOfValues = (...values) => ({ enum: values });
export const constant = (value) => ({ const: value });
export const arr = (items, extra = {}) => ({ type: 'array', items, ...extra });
export const uniq = (items, extra = {}) => ({ type: 'array', items, uniqueItems: true, ...extra });

/** A closed record. `rules` are extra constraints combined with allOf. */
export const rec = (properties, required = [], ...rules) => {
  const s = { type: 'object', properties };
  if (required.length) s.required = required;
  s.additionalProperties = false;
  return withRules(s, rules);
};

/** A record that extends a base through allOf; closed with unevaluatedProperties. */
export const extending = (base, properties, required = [], ...rules) => {
  const s = { type: 'object', properties };
  if (required.length) s.required = required;
  s.allOf = [ref(base), ...rules];
  s.unevaluatedProperties = false;
  return s;
};

export function withRules(schema, rules) {
  const list = rules.filter(Boolean);
  if (list.length === 1 && !schema.allOf) Object.assign(schema, mergeable(schema, list[0]));
  else if (list.length) schema.allOf = [...(schema.allOf ?? []), ...list];
  return schema;
}

// A single rule can sit beside the record's own keywords when it does not clash.
function mergeable(schema, rule) {
  for (const k of Object.keys(rule)) if (k in schema) return { allOf: [rule] };
  return rule;
}

export const exactlyOne = (...keys) => ({ oneOf: keys.map((k) => ({ required: [k] })) });
export const atLeastOne = (...keys) => ({ anyOf: keys.map((k) => ({ required: [k] })) });
export const notBoth = (a, b) => ({ not: { required: [a, b] } });
export const forbid = (...keys) =>
  keys.length === 1 ? { not: { required: [keys[0]] } } : { allOf: keys.map((k) => ({ not: { required: [k] } })) };
export const requires = (...keys) => ({ required: keys });

const tagIs = (key, values) => ({
  required: [key],
  properties: { [key]: Array.isArray(values) ? { enum: values } : { const: values } },
});
const tagIsNot = (key, values) => ({
  required: [key],
  properties: { [key]: { not: Array.isArray(values) ? { enum: values } : { const: values } } },
});

/** When `key` holds one of `values`, `then` applies (and `otherwise`, if given, applies otherwise). */
export const when = (key, values, then, otherwise) => {
  const s = { if: tagIs(key, values), then };
  if (otherwise) s.else = otherwise;
  return s;
};
/** When `key` is present and holds none of `values`, `then` applies. */
export const unless = (key, values, then) => ({ if: tagIsNot(key, values), then });
/** When `key` is present, `then` applies. */
export const whenPresent = (key, then) => ({ if: { required: [key] }, then });

/** A discriminated union over the named definitions. */
export const tagged = (tag, names) => ({
  type: 'object',
  required: [tag],
  discriminator: { propertyName: tag },
  oneOf: names.map(ref),
});
