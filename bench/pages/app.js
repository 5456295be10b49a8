// A script-heavy page for the bench: a small virtual-DOM framework in the
// manner of the popular ones (elements as objects, a keyed diff, components
// with state) driving a dashboard of 300 rows from a store of 5,000
// records that changes once a second: about what an application's
// menu or status panel built with one of them keeps.
"use strict";

function h(tag, props, ...children) {
  return { tag, props: props || {}, children: children.flat().filter(c => c !== null && c !== false) };
}

function createNode(v) {
  if (typeof v === "string" || typeof v === "number") return document.createTextNode(String(v));
  if (typeof v.tag === "function") return createNode(v.tag(v.props));
  const node = document.createElement(v.tag);
  setProps(node, {}, v.props);
  for (const child of v.children) node.appendChild(createNode(child));
  node._v = v;
  return node;
}

function setProps(node, before, after) {
  for (const key of Object.keys(before)) if (!(key in after)) node.removeAttribute(key === "className" ? "class" : key);
  for (const [key, value] of Object.entries(after)) {
    if (before[key] === value || key === "key") continue;
    if (key.startsWith("on")) node[key.toLowerCase()] = value;
    else if (key === "className") node.className = value;
    else if (key === "style") node.style.cssText = value;
    else node.setAttribute(key, value);
  }
}

function expand(v) {
  while (v && typeof v === "object" && typeof v.tag === "function") v = v.tag(v.props);
  return v;
}

function patch(parent, node, before, after) {
  after = expand(after);
  if (node === undefined) { parent.appendChild(createNode(after)); return; }
  if (after === undefined) { parent.removeChild(node); return; }
  if (typeof after !== "object" || typeof before !== "object" || before.tag !== after.tag) {
    if (typeof after !== "object" && typeof before !== "object") {
      if (String(before) !== String(after)) node.nodeValue = String(after);
      return;
    }
    parent.replaceChild(createNode(after), node);
    return;
  }
  setProps(node, before.props, after.props);
  const kids = Array.from(node.childNodes);
  const n = Math.max(before.children.length, after.children.length);
  for (let i = n - 1; i >= after.children.length; --i) node.removeChild(kids[i]);
  for (let i = 0; i < after.children.length; ++i) patch(node, kids[i], expand(before.children[i]), after.children[i]);
  node._v = after;
}

function mount(root, view) {
  let current = expand(view());
  root.appendChild(createNode(current));
  return () => {
    const next = expand(view());
    patch(root, root.firstChild, current, next);
    current = next;
  };
}

// The store: records with a name, a group and a price that moves.
const groups = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"];
const store = { records: [], filter: "", sortBy: "price", tick: 0 };
let seed = 7;
const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
for (let i = 0; i < 5000; ++i) {
  store.records.push({ id: i, name: "item-" + i.toString(36), group: groups[i % groups.length],
                       price: 100 + random() * 900, change: 0, history: Array.from({ length: 16 }, random) });
}

const Row = ({ r }) => h("tr", { key: r.id },
  h("td", null, r.name), h("td", null, r.group), h("td", null, r.price.toFixed(2)),
  h("td", { className: r.change >= 0 ? "up" : "down" }, (r.change >= 0 ? "+" : "") + r.change.toFixed(2)));

const Chart = ({ rows }) => h("div", null,
  ...groups.map(g => {
    const of = rows.filter(r => r.group === g);
    const mean = of.reduce((s, r) => s + r.price, 0) / Math.max(1, of.length);
    return h("div", null, g, h("div", { className: "bar", style: "width:" + (mean / 10).toFixed(0) + "%" }));
  }));

function visible() {
  const f = store.filter;
  const rows = store.records.filter(r => !f || r.group === f);
  rows.sort((a, b) => store.sortBy === "price" ? b.price - a.price : a.name.localeCompare(b.name));
  return rows.slice(0, 300);
}

const App = () => {
  const rows = visible();
  return h("div", null,
    h("header", null,
      ...["", ...groups].map(g => h("button", { onClick: () => { store.filter = g; update(); } }, g || "all")),
      h("span", null, "tick " + store.tick)),
    h("main", null,
      h("table", null, h("tbody", null, ...rows.slice(0, 150).map(r => h(Row, { r })))),
      h("div", null, h(Chart, { rows }),
        h("table", null, h("tbody", null, ...rows.slice(150).map(r => h(Row, { r })))))));
};

const update = mount(document.getElementById("root"), () => h(App));
setInterval(() => {
  store.tick++;
  for (let i = 0; i < 100; ++i) {
    const r = store.records[Math.floor(random() * store.records.length)];
    const step = (random() - 0.5) * 20;
    r.price = Math.max(1, r.price + step);
    r.change = step;
    r.history.push(r.price);
    r.history.shift();
  }
  update();
}, 1000);
