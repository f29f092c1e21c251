// Runs in the page as a function's body, the marker in its first statement replaced by a run's key as
// a JSON string: every own property (names and symbols, values and getters' results) of window, velkora,
// invoke, Channel and a channel, down their prototype chains, the source text of every function and the
// members of every plain object or array among them; the names of those that hold the key, and how many
// of each were walked.
const key = @KEY@;
const holders = [];
const walked = {};
const plain = (value) => {
  if (typeof value !== "object" || value === null) return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === null || prototype === Object.prototype || prototype === Array.prototype;
};
const holds = (value, inner = true) => {
  if (typeof value === "string") return value.includes(key);
  if (typeof value === "function") {
    try {
      return Function.prototype.toString.call(value).includes(key);
    } catch {
      return false;
    }
  }
  if (inner && plain(value)) {
    return Reflect.ownKeys(value).some((member) => holds(Object.getOwnPropertyDescriptor(value, member).value, false));
  }
  return false;
};
const walk = (name, object) => {
  walked[name] = 0;
  for (let owner = object, level = 0; owner !== null && owner !== undefined; owner = Object.getPrototypeOf(owner), level += 1) {
    for (const property of Reflect.ownKeys(owner)) {
      walked[name] += 1;
      const descriptor = Object.getOwnPropertyDescriptor(owner, property);
      let value = descriptor.value;
      if (descriptor.get) {
        try {
          value = Reflect.apply(descriptor.get, object, []);
        } catch {
          value = undefined;
        }
      }
      if (holds(value) || holds(descriptor.get) || holds(descriptor.set)) {
        holders.push(name + ".__proto__".repeat(level) + "." + String(property));
      }
    }
  }
};
const { velkora } = window;
walk("window", window);
walk("velkora", velkora);
walk("invoke", velkora.invoke);
walk("Channel", velkora.Channel);
walk("channel", new velkora.Channel(() => {}));
return { holders, walked };
